// The Fax-to-Print entry list (COUNT, ITEMn) as read from and written to "Settings.ini".
#include <cstdlib>
#include <filesystem>

#include "common/fax_entries.h"
#include "common/text.h"
#include "fuzz/fuzz_support.h"
#include "platform/folders.h"

namespace {

class FixedClock final : public platform::Clock {
public:
    platform::LocalTime Now() const override { return {2024, 5, 1, 9, 5, 0, 0}; }
};

// A field the file can carry unchanged: no separator, no line break, no blanks at the
// ends (values are trimmed when read). An empty field keeps its place.
std::string Storable(std::string_view raw) {
    std::string s;
    for (char c : raw)
        if (c != '|' && c != '\n' && c != '\r' && c != '\0') s += c;
    return zelto::Trim(s, zelto::kWhiteSpace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = fuzz::AsText(data, size);
    FixedClock clock;

    // The input as the file's text.
    zelto::IniSnapshot snapshot = zelto::IniSnapshot::Parse(text);
    size_t itemKeys = 0;
    for (const auto& entry : snapshot.Values())
        if (entry.first.rfind("item", 0) == 0) ++itemKeys;
    auto entries = zelto::ReadFaxToPrintEntries(snapshot, clock);
    FUZZ_CHECK(entries.size() <= itemKeys);
    for (const auto& e : entries) {
        FUZZ_CHECK(!e.savedTime.empty());
        for (const std::string* piece : {&e.itemNumber, &e.faxNumbers, &e.printer, &e.enabled, &e.savedTime})
            FUZZ_CHECK(piece->find('|') == std::string::npos);
    }

    // The input as rows of the settings grid: written, then read back unchanged. The
    // token may hold any bytes but NUL-free text, since it travels in Base64.
    auto pieces = fuzz::SplitAtNul(text);
    std::vector<zelto::FaxToPrintRow> rows;
    for (size_t i = 0; i + 5 <= pieces.size() && rows.size() < 16; i += 5) {
        zelto::FaxToPrintRow r;
        r.itemNumber = Storable(pieces[i]);
        r.token = pieces[i + 1].empty() ? "t" : pieces[i + 1];
        r.faxNumbers = Storable(pieces[i + 2]);
        r.printer = Storable(pieces[i + 3]);
        r.enabled = Storable(pieces[i + 4]);
        rows.push_back(std::move(r));
    }
    if (rows.empty()) return 0;

    // The user's settings file, with every per-user folder below the scratch folder.
    static const bool isolated = setenv("ZELTO_DATA_ROOT", fuzz::ScratchFolder::Path().c_str(), 1) == 0;
    FUZZ_CHECK(isolated);
    std::string path = platform::UserSettingsFile();
    FUZZ_CHECK(!path.empty());
    std::filesystem::remove(path);
    zelto::CIni ini(path);
    FUZZ_CHECK(zelto::WriteFaxToPrintEntries(ini, rows, clock));
    auto back = zelto::ReadFaxToPrintEntries(ini, clock);
    FUZZ_CHECK(back.size() == rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        FUZZ_CHECK(back[i].itemNumber == rows[i].itemNumber);
        FUZZ_CHECK(back[i].token == rows[i].token);
        FUZZ_CHECK(back[i].faxNumbers == rows[i].faxNumbers);
        FUZZ_CHECK(back[i].printer == rows[i].printer);
        FUZZ_CHECK(back[i].enabled == rows[i].enabled);
    }
    return 0;
}
