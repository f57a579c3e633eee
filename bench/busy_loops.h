// `stress-ng --cpu N` beside a bench, stopped (its workers with it) however
// the bench ends.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace dz::bench {

class BusyLoops {
  public:
    BusyLoops() = default;
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;
    ~BusyLoops() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status;
        ::waitpid(pid_, &status, 0);
    }
    // False, said on standard error, when stress-ng cannot be started.
    bool Start(int cpus) {
        const std::string n = std::to_string(cpus);
        char prog[] = "stress-ng", cpu[] = "--cpu", quiet[] = "--quiet";
        std::vector<char> nArg(n.begin(), n.end());
        nArg.push_back('\0');
        char* argv[] = {prog, cpu, nArg.data(), quiet, nullptr};
        if (::posix_spawnp(&pid_, "stress-ng", nullptr, nullptr, argv, environ) != 0) {
            pid_ = 0;
            std::fprintf(stderr, "stress-ng could not start\n");
            return false;
        }
        return true;
    }

  private:
    pid_t pid_ = 0;
};

}  // namespace dz::bench
