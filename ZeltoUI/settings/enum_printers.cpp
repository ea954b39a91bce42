/*
 * Collects printer names once at construction and serves them by position, so later calls see the
 * same list; an empty lister gives no printers.
 */
#include "ZeltoUI/settings/enum_printers.h"

#include "common/text.h"

namespace zelto::ui {

CEnumPrinters::CEnumPrinters(std::function<std::vector<std::string>()> lister) {
    if (lister) m_arrPrinters = lister();
}

std::string CEnumPrinters::GetPrinterName(int position) const {
    // The range check precedes the cast, since a negative position would become a huge index.
    if (position < 0 || position >= GetPrinterCount()) return "Error";
    return m_arrPrinters[static_cast<size_t>(position)];
}

bool IsZeltoFaxPrinter(std::string_view name) {
    return EqualsIgnoreCase(name, "Zelto_Fax_Printer") || EqualsIgnoreCase(name, "Zelto Fax Printer");
}

}  // namespace zelto::ui
