#include "ZeltoUI/app.h"

int main(int argc, char** argv) { return zeltoui::RunZeltoUI(argc, argv); }
