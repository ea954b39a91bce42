#include "common/fax_entries.h"

#include "common/text.h"
#include "common/timetext.h"

#include <algorithm>

namespace zelto {

namespace {

// The numbers of the ITEM keys present, in order. A huge COUNT with a stray key far out
// costs nothing: only keys that exist are visited.
std::vector<long long> ItemNumbers(const IniSnapshot& snapshot) {
    std::vector<long long> numbers;
    for (const auto& [key, value] : snapshot.Values()) {
        if (key.size() < 5 || key.size() > 14 || key.compare(0, 4, "item") != 0) continue;
        if (key.find_first_not_of("0123456789", 4) != std::string::npos) continue;
        // "ITEM01" is not the key ITEM1 names.
        if (key.size() > 5 && key[4] == '0') continue;
        numbers.push_back(std::stoll(key.substr(4)));
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// The fields of an entry line in their places. The "|" that ends the last field adds
// no field; an empty field in the middle stays, so no field moves.
std::vector<std::string_view> EntryFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start < line.size()) {
        size_t bar = line.find('|', start);
        if (bar == std::string_view::npos) bar = line.size();
        fields.push_back(line.substr(start, bar - start));
        start = bar + 1;
    }
    return fields;
}

}  // namespace

std::vector<FaxToPrintEntry> ReadFaxToPrintEntries(const CIni& ini, const platform::Clock& clock) {
    return ReadFaxToPrintEntries(ini.Load(), clock);
}

std::vector<FaxToPrintEntry> ReadFaxToPrintEntries(const IniSnapshot& snapshot, const platform::Clock& clock) {
    std::vector<FaxToPrintEntry> entries;
    const long long count = snapshot.ReadInt("COUNT", 0);
    for (long long i : ItemNumbers(snapshot)) {
        if (i >= count) break;
        auto line = snapshot.Find("ITEM" + std::to_string(i));
        if (!line) continue;
        auto fields = EntryFields(*line);
        if (fields.size() < 5) continue;
        auto token = TryDecodeToken(fields[1]);
        if (!token) continue;
        FaxToPrintEntry e;
        e.itemNumber = fields[0];
        e.token = std::move(*token);
        e.faxNumbers = fields[2];
        e.printer = fields[3];
        e.enabled = fields[4];
        e.savedTime = fields.size() > 5 && !fields[5].empty() ? std::string(fields[5]) : QueryTime(clock.Now());
        entries.push_back(std::move(e));
    }
    return entries;
}

std::string EntryProblem(const FaxToPrintEntry& entry) {
    if (!entry.IsEnabled() || !Trim(entry.printer).empty()) return {};
    std::string which = "Fax to Print entry " + EscapeControls(entry.itemNumber);
    which += entry.faxNumbers.empty() ? " (no fax numbers)" : " (fax numbers " + EscapeControls(entry.faxNumbers) + ")";
    return which + " has no printer: its faxes wait at the service until a printer is chosen in the settings";
}

bool WriteFaxToPrintEntries(CIni& ini, const std::vector<FaxToPrintRow>& rows, const platform::Clock& clock) {
    std::vector<std::pair<std::string, std::string>> values;
    values.emplace_back("COUNT", std::to_string(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        std::string line = r.itemNumber + "|" + EncodeToken(r.token) + "|" + r.faxNumbers + "|" + r.printer + "|" +
                           r.enabled + "|" + (r.savedTime.empty() ? QueryTime(clock.Now()) : r.savedTime) + "|";
        values.emplace_back("ITEM" + std::to_string(i), std::move(line));
    }
    return ini.WriteStrings(values);
}

}  // namespace zelto
