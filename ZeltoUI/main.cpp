/*
 * Hands the program's arguments to RunZeltoUI and returns its result as the exit code.
 */
#include "ZeltoUI/app.h"

int main(int argc, char** argv) { return zelto::ui::RunZeltoUI(argc, argv); }
