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
        auto pieces = SplitText(*line, "|");
        if (pieces.size() < 5) continue;
        auto token = TryDecodeToken(pieces[1]);
        if (!token) continue;
        FaxToPrintEntry e;
        e.itemNumber = pieces[0];
        e.token = std::move(*token);
        e.faxNumbers = pieces[2];
        e.printer = pieces[3];
        e.enabled = pieces[4];
        e.savedTime = pieces.size() > 5 ? pieces[5] : QueryTime(clock.Now());
        entries.push_back(std::move(e));
    }
    return entries;
}

bool WriteFaxToPrintEntries(CIni& ini, const std::vector<FaxToPrintRow>& rows, const platform::Clock& clock) {
    std::vector<std::pair<std::string, std::string>> values;
    values.emplace_back("COUNT", std::to_string(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        std::string line = r.itemNumber + "|" + EncodeToken(r.token) + "|" + r.faxNumbers + "|" + r.printer + "|" +
                           r.enabled + "|" + QueryTime(clock.Now()) + "|";
        values.emplace_back("ITEM" + std::to_string(i), std::move(line));
    }
    return ini.WriteStrings(values);
}

}  // namespace zelto
