#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/user_session.h"

// Sessions and accounts as a test sets them up.
class FakeSessionSource final : public platform::SessionSource {
public:
    bool Available() const override { return available; }

    // On an error the ids stay empty, even when sessions are set up.
    platform::SessionList ListSessions() const override {
        platform::SessionList list;
        list.error = listError;
        if (listError == 0)
            for (const auto& s : sessions) list.ids.push_back(s.id);
        return list;
    }

    // A set error is looked up before the sessions, so a session can be listed and still fail when
    // queried, as when it ends between the two calls. On this path and for an unknown id, out is
    // left untouched.
    int ReadSession(const std::string& id, platform::UserSession& out) const override {
        if (auto e = readErrors.find(id); e != readErrors.end()) return e->second;
        for (const auto& s : sessions)
            if (s.id == id) {
                out = s;
                return 0;
            }
        return 6;  // ENXIO: the session has gone
    }

    std::string ActiveSession(const std::string& seat) const override {
        auto it = activeBySeat.find(seat);
        return it == activeBySeat.end() ? std::string() : it->second;
    }

    std::optional<platform::UserAccount> FindAccount(unsigned userId) const override {
        for (const auto& a : accounts)
            if (a.userId == userId) return a;
        return std::nullopt;
    }

    // An empty name finds nothing, even if an account was added with an empty name; among
    // duplicates the first one added wins.
    std::optional<platform::UserAccount> FindAccount(std::string_view name) const override {
        for (const auto& a : accounts)
            if (!name.empty() && a.name == name) return a;
        return std::nullopt;
    }

    std::vector<std::string> DesktopEnvironment(const platform::UserSession& session,
                                                const platform::UserAccount& account) const override {
        auto it = desktopEnvironment.find(session.id);
        std::vector<std::string> env = it == desktopEnvironment.end() ? std::vector<std::string>{} : it->second;
        // USER comes last, after the variables the test set for this session id, and is present
        // even when it set none.
        env.push_back("USER=" + account.name);
        return env;
    }

    std::string ServiceManagerFolder(const platform::UserAccount& account) const override {
        auto it = managerFolders.find(account.userId);
        return it == managerFolders.end() ? std::string() : it->second;
    }

    // A desktop session in the foreground of seat0.
    platform::UserSession& AddDesktop(std::string id, unsigned uid, std::string seat = "seat0") {
        platform::UserSession s;
        s.id = std::move(id);
        s.userId = uid;
        s.seat = std::move(seat);
        s.sessionClass = "user";
        s.active = true;
        s.graphical = true;
        sessions.push_back(s);
        // The reference lets a test adjust the session further, but it holds only until sessions
        // grows again: a second AddDesktop may move the elements.
        return sessions.back();
    }
    void AddAccount(std::string name, unsigned uid, unsigned gid = 100) {
        accounts.push_back({uid, gid, std::move(name), "/home/x", "/bin/bash"});
    }

    bool available = true;
    int listError = 0;
    std::vector<platform::UserSession> sessions;  // in the session manager's order
    std::map<std::string, int> readErrors;        // session id -> error number of its query
    std::map<std::string, std::string> activeBySeat;
    std::vector<platform::UserAccount> accounts;
    std::map<std::string, std::vector<std::string>> desktopEnvironment;  // session id -> variables
    std::map<unsigned, std::string> managerFolders;  // uid -> runtime folder of its running service manager
};

// Records what would have been started; a test may make every start fail, and says how
// programs that are waited for end.
class FakeProgramStarter final : public platform::ProgramStarter {
public:
    struct Call {
        bool asUser = false;
        platform::UserAccount account;
        std::vector<std::string> argv;
        platform::SpawnOptions options;
        bool waited = false;  // RunAs
        int limitMs = 0;
    };

    platform::SpawnResult Start(const std::vector<std::string>& argv, const platform::SpawnOptions& options) override {
        calls.push_back({false, {}, argv, options});
        return Result();
    }
    platform::SpawnResult StartAs(const platform::UserAccount& account, const std::vector<std::string>& argv,
                                  const platform::SpawnOptions& options) override {
        calls.push_back({true, account, argv, options});
        return Result();
    }
    // failWith has no effect here; a test makes a waited-for program fail through runResult.
    platform::RunResult RunAs(const platform::UserAccount& account, const std::vector<std::string>& argv,
                              const platform::SpawnOptions& options, int limitMs) override {
        calls.push_back({true, account, argv, options, true, limitMs});
        return runResult;
    }

    std::string failWith;                              // when set, every start fails with this text
    platform::RunResult runResult{true, true, 0, {}};  // what every RunAs gives
    std::vector<Call> calls;

private:
    // The pid for success is made up and belongs to no process started here, so a test must not
    // signal it or wait for it.
    platform::SpawnResult Result() const {
        platform::SpawnResult r;
        if (failWith.empty())
            r.pid = 4242;
        else
            r.error = failWith;
        return r;
    }
};
