// The desktop entries install-suite writes: the menu entry runs "-configure" (its action
// "-history"), the autostart entry "-config", all naming the installed ZeltoUI whatever
// its folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/process.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The keys of one group ("Desktop Entry" or an action's "Desktop Action NAME").
std::map<std::string, std::string> Keys(const std::string& text, const std::string& group = "Desktop Entry") {
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            inGroup = line == "[" + group + "]";
            continue;
        }
        size_t eq = line.find('=');
        if (inGroup && eq != std::string::npos && line[0] != '#') keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// An Exec value read as a desktop environment reads it: string escapes, then "%%"
// as a percent sign, then the quoting rules; no other field codes are expected.
std::vector<std::string> ExecArguments(const std::string& value) {
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            char n = value[++i];
            text += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n == '\\' ? '\\' : '?';
        } else {
            text += value[i];
        }
    }
    std::string expanded;
    for (size_t i = 0; i < text.size(); ++i) {
        expanded += text[i];
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
    }
    text = expanded;
    std::vector<std::string> args;
    std::string current;
    bool inArg = false, quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '\\' && i + 1 < text.size()) {
                current += text[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == ' ') {
            if (inArg) args.push_back(current);
            current.clear();
            inArg = false;
        } else if (c == '"') {
            quoted = inArg = true;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg) args.push_back(current);
    return args;
}

TEST(DesktopEntries, MenuAndAutostartEntriesRunTheInstalledClient) {
    TempDir dir;
    const std::string dest = dir / "opt $HOME \"q\" `x` 100% a\\b";
    const std::string apps = dir / "applications";
    const std::string autostart = dir / "autostart";
    const std::string log = dir / "install.txt";
    ASSERT_EQ(
        platform::RunAndWait({"/bin/sh", "-c",
                              "exec \"$0\" --build-dir \"$1\" --applications \"$2\" --autostart \"$3\" \"$4\" "
                              ">\"$5\" 2>&1",
                              ZELTO_SOURCE_DIR "/scripts/install-suite", ZELTO_BUILD_DIR, apps, autostart, dest, log}),
        0)
        << ReadAll(log);

    struct Entry {
        std::string file;
        std::string copy;
        std::string argument;
    };
    for (const Entry& e :
         {Entry{dest + "/share/applications/zelto-settings.desktop", apps + "/zelto-settings.desktop", "-configure"},
          Entry{dest + "/share/autostart/zelto-tray.desktop", autostart + "/zelto-tray.desktop", "-config"}}) {
        std::string text = ReadAll(e.file);
        ASSERT_FALSE(text.empty()) << e.file;
        EXPECT_EQ(ReadAll(e.copy), text);
        EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
        auto keys = Keys(text);
        EXPECT_EQ(keys["Type"], "Application");
        EXPECT_EQ(ExecArguments(keys["Exec"]), (std::vector<std::string>{dest + "/ZeltoUI", e.argument}))
            << keys["Exec"];
        EXPECT_TRUE(fs::exists(dest + "/ZeltoUI"));
        EXPECT_EQ(fs::status(e.file).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    }
    // The menu entry's action opens the fax history with the same program.
    auto history = Keys(ReadAll(apps + "/zelto-settings.desktop"), "Desktop Action History");
    EXPECT_EQ(history["Name"], "Fax History");
    EXPECT_EQ(ExecArguments(history["Exec"]), (std::vector<std::string>{dest + "/ZeltoUI", "-history"}))
        << history["Exec"];
    // Where the desktop's own checker is installed, it finds no fault.
    if (!platform::FindProgram("desktop-file-validate").empty()) {
        for (const std::string& file : {apps + "/zelto-settings.desktop", autostart + "/zelto-tray.desktop"}) {
            const std::string out = dir / "validate.txt";
            EXPECT_EQ(
                platform::RunAndWait({"/bin/sh", "-c", "exec desktop-file-validate \"$0\" >\"$1\" 2>&1", file, out}), 0)
                << file << ": " << ReadAll(out);
            // Hints are advice (two main categories); errors and warnings are not.
            EXPECT_EQ(ReadAll(out).find("error:"), std::string::npos) << ReadAll(out);
            EXPECT_EQ(ReadAll(out).find("warning:"), std::string::npos) << ReadAll(out);
        }
    }
    auto menu = Keys(ReadAll(apps + "/zelto-settings.desktop"));
    EXPECT_EQ(menu["Actions"], "History;");
    EXPECT_EQ(menu["Name"], "Zelto Settings");
    EXPECT_EQ(menu.count("NoDisplay"), 0u);  // listed in the application menu
    EXPECT_NE(menu["Categories"].find("Settings;"), std::string::npos);
    EXPECT_EQ(Keys(ReadAll(autostart + "/zelto-tray.desktop"))["NoDisplay"], "true");  // not a menu item
}

}  // namespace
