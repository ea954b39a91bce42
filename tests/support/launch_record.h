/*
 * Reads back the text record of a program launch, so a test can compare arguments, environment and
 * process state with what it expected. ReadLaunchRecord splits each line into key and value,
 * undoes the escaping and files the value in a LaunchRecord. Env and Item then query it.
 */
#pragma once

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

// What record_launch wrote about how it was started.
struct LaunchRecord {
    std::vector<std::string> args;
    std::vector<std::string> env;              // NAME=value, in the program's order
    std::map<std::string, std::string> items;  // uid, gid, groups, cwd, sid, fds, stdio

    std::optional<std::string> Env(const std::string& name) const {
        // The "=" is part of the comparison, so HOME does not match HOMEDIR=/x.
        for (const auto& e : env)
            if (e.compare(0, name.size() + 1, name + "=") == 0) return e.substr(name.size() + 1);
        return std::nullopt;
    }
    std::string Item(const std::string& key) const {
        auto it = items.find(key);
        return it == items.end() ? std::string() : it->second;
    }
};

// Decodes in one pass, so nothing is decoded twice: %250A becomes the text %0A, not a line break.
inline std::string UnescapeRecord(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, 3, "%25") == 0) {
            out += '%';
            i += 2;
        } else if (s.compare(i, 3, "%0A") == 0) {
            out += '\n';
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

inline std::optional<LaunchRecord> ReadLaunchRecord(const std::string& path) {
    std::string text = ReadAll(path);
    // A missing file reads as empty too, so a test can poll until the record appears.
    if (text.empty()) return std::nullopt;
    LaunchRecord r;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto space = line.find(' ');
        std::string key = line.substr(0, space);
        std::string value = space == std::string::npos ? std::string() : UnescapeRecord(line.substr(space + 1));
        if (key == "arg")
            r.args.push_back(value);
        else if (key == "env")
            r.env.push_back(value);
        else
            r.items[key] = value;
    }
    return r;
}
