// The printer list: positions, "Error" out of range, the suite's own printer, and the
// order of a print server's answer.

#include <gtest/gtest.h>

#include <cups/cups.h>

#include <string>
#include <vector>

#include "ZeltoUI/settings/enum_printers.h"
#include "platform/posix/cups_printers.h"

namespace {

using zelto::ui::CEnumPrinters;

TEST(EnumPrinters, NamesByPositionAndErrorOutside) {
    int calls = 0;
    // The lister is passed in, so the test needs no print server and can count how often it is
    // asked.
    CEnumPrinters printers([&] {
        ++calls;
        return std::vector<std::string>{"Office Laser", "Office Laser", "Back Office"};
    });
    EXPECT_EQ(calls, 1);  // collected once, when constructed
    ASSERT_EQ(printers.GetPrinterCount(), 3);
    EXPECT_EQ(printers.GetPrinterName(0), "Office Laser");
    EXPECT_EQ(printers.GetPrinterName(1), "Office Laser");  // duplicates stay
    EXPECT_EQ(printers.GetPrinterName(2), "Back Office");
    // One position before the start, the first after the end (the count is 3) and one far beyond.
    for (int outside : {-1, 3, 1000}) EXPECT_EQ(printers.GetPrinterName(outside), "Error") << outside;
    EXPECT_EQ(calls, 1);
}

TEST(EnumPrinters, NoPrintersGivesCountZeroAndError) {
    CEnumPrinters printers([] { return std::vector<std::string>{}; });
    EXPECT_EQ(printers.GetPrinterCount(), 0);
    EXPECT_EQ(printers.GetPrinterName(0), "Error");
}

TEST(EnumPrinters, OwnPrinterIsKnownByQueueNameOrDescription) {
    struct Case {
        const char* name;
        bool own;
    };
    // Case does not matter and an underscore equals a blank, but the whole name must match: the
    // trailing "2" and the leading blank each make it another printer.
    for (const Case& c :
         {Case{"Zelto_Fax_Printer", true}, Case{"Zelto Fax Printer", true}, Case{"zelto_fax_printer", true},
          Case{"ZELTO FAX PRINTER", true}, Case{"Zelto_Fax_Printer2", false}, Case{"Zelto Fax", false},
          Case{" Zelto Fax Printer", false}, Case{"Office Laser", false}, Case{"", false}})
        EXPECT_EQ(zelto::ui::IsZeltoFaxPrinter(c.name), c.own) << '"' << c.name << '"';
}

// A CUPS-Get-Printers answer with the given queues (name, printer-type bits).
ipp_t* Answer(const std::vector<std::pair<std::string, int>>& queues) {
    // The caller owns the message and frees it with ippDelete.
    ipp_t* response = ippNew();
    ippAddString(response, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
    for (size_t i = 0; i < queues.size(); ++i) {
        // A separator ends one printer's attributes and begins the next one's. It goes between
        // queues only, so five queues get four, and an empty list leaves just the charset.
        if (i > 0) ippAddSeparator(response);
        ippAddInteger(response, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-type", queues[i].second);
        ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, queues[i].first.c_str());
    }
    return response;
}

TEST(ListPrinters, LocalQueuesComeFirstThenRemoteOnesInAnswerOrder) {
    // The remote bit alone decides the half: Remote B is a class as well and still comes late,
    // while Local Class has no remote bit and counts as local. Within each half the answer's order
    // stays, so Remote A moves from first place to fourth.
    ipp_t* response = Answer({{"Remote A", CUPS_PRINTER_REMOTE},
                              {"Local A", CUPS_PRINTER_LOCAL},
                              {"Zelto_Fax_Printer", CUPS_PRINTER_LOCAL},
                              {"Remote B", CUPS_PRINTER_REMOTE | CUPS_PRINTER_CLASS},
                              {"Local Class", CUPS_PRINTER_CLASS}});
    EXPECT_EQ(platform::PrinterNamesFromIppResponse(response),
              (std::vector<std::string>{"Local A", "Zelto_Fax_Printer", "Local Class", "Remote A", "Remote B"}));
    ippDelete(response);
}

TEST(ListPrinters, EmptyOrMissingAnswerGivesNoNames) {
    // A null answer is accepted and treated like one without printers.
    EXPECT_TRUE(platform::PrinterNamesFromIppResponse(nullptr).empty());
    ipp_t* response = Answer({});
    EXPECT_TRUE(platform::PrinterNamesFromIppResponse(response).empty());
    ippDelete(response);
}

}  // namespace
