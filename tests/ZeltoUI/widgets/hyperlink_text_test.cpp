/*
 * Pins the exact wording shown for result codes from opening a link, line breaks included, because
 * other tests compare message boxes with this function's output.
 */
#include <gtest/gtest.h>

#include "ZeltoUI/widgets/hyperlink_text.h"

namespace zelto::ui {
namespace {

TEST(HyperlinkErrorMessage, TextForEachResult) {
    const std::string head = "Unable to open hyperlink:\n\n";
    EXPECT_EQ(HyperlinkErrorMessage(2), head + "The specified file was not found.");
    EXPECT_EQ(HyperlinkErrorMessage(0), head + "The operating system is out\nof memory or resources.");
    // The blank after the full stop belongs to the text.
    EXPECT_EQ(HyperlinkErrorMessage(26), head + "A sharing violation occurred. ");
    EXPECT_EQ(HyperlinkErrorMessage(31),
              head + "There is no application associated\nwith the given filename extension.");
    EXPECT_EQ(HyperlinkErrorMessage(30), head +
                                             "The DDE transaction could not\nbe completed because other DDE "
                                             "transactions\nwere being processed.");
    // Codes without a text of their own are quoted in the message, negative ones with their sign.
    EXPECT_EQ(HyperlinkErrorMessage(4), head + "Unknown Error (4) occurred.");
    EXPECT_EQ(HyperlinkErrorMessage(-7), head + "Unknown Error (-7) occurred.");
}

}  // namespace
}  // namespace zelto::ui
