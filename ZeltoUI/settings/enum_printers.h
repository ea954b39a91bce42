#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/printers.h"

namespace zelto::ui {

// The printers a Fax-to-Print entry can be assigned to, collected once.
class CEnumPrinters {
public:
    explicit CEnumPrinters(std::function<std::vector<std::string>()> lister = platform::ListPrinters);
    virtual ~CEnumPrinters() = default;

    int GetPrinterCount() const { return static_cast<int>(m_arrPrinters.size()); }
    // The name at `position` (0-based); "Error" outside 0 .. count - 1.
    std::string GetPrinterName(int position) const;

private:
    std::vector<std::string> m_arrPrinters;
};

// The suite's own virtual printer, by queue name or description, without regard to
// case; it is no choice for printing received faxes.
bool IsZeltoFaxPrinter(std::string_view name);

}  // namespace zelto::ui
