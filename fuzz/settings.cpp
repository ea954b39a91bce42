// "Settings.ini" as any program or the user may have left it.
#include <climits>

#include "common/ini.h"
#include "common/text.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = fuzz::AsText(data, size);
    zelto::IniSnapshot snapshot = zelto::IniSnapshot::Parse(text);

    for (const auto& [key, value] : snapshot.Values()) {
        FUZZ_CHECK(key == zelto::ToLowerAscii(key));
        // Keys are found whatever their case, with the value the map holds.
        auto found = snapshot.Find(key);
        FUZZ_CHECK(found && *found == value);
        std::string upper = key;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        found = snapshot.Find(upper);
        FUZZ_CHECK(found && *found == value);
        int number = snapshot.ReadInt(key, -7);
        FUZZ_CHECK(number >= 0 || number == -7);
        FUZZ_CHECK(snapshot.ReadFlag(key, false) == (value == "1"));
        // A value read back never carries a line break: it would have started a new line.
        FUZZ_CHECK(value.find('\n') == std::string::npos);
    }
    // No line of the file can hold a key with a line break, so this one is never there.
    FUZZ_CHECK(snapshot.ReadString("no such\nkey", "fallback") == "fallback");
    return 0;
}
