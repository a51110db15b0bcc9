// Runs every cell of a test program in a child process of its own, all at once, and reports
// each: the cells mostly wait on the caster's timing (the login's 10-second answer wait, the
// 1-second pauses), and the library keeps one client per process, so a process per cell
// lets the waits overlap. With --gtest_filter or --gtest_list_tests the program runs as a
// plain GoogleTest program instead.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "target_exec.h"

namespace {

struct cell {
    std::string name;
    pid_t pid = -1;
    std::string output;  // a file of the child's output
    int status = 0;
    std::chrono::steady_clock::time_point began;
    double seconds = 0;
};

bool plain_run(int argc, char **argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_", 8) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    const bool plain = plain_run(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (plain) return RUN_ALL_TESTS();

    std::vector<cell> cells;
    const ::testing::UnitTest &unit = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const ::testing::TestSuite &suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t)
            cells.push_back(cell{std::string(suite.name()) + "." + suite.GetTestInfo(t)->name()});
    }
    char dir[] = "/tmp/zr_cells_XXXXXX";
    if (mkdtemp(dir) == nullptr) return 2;
    // This program again, for each cell (under the leg's emulator in a cross-built leg).
    char self[4096] = "";
    const ssize_t self_length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (self_length <= 0) return 2;
    self[self_length] = '\0';

    for (size_t i = 0; i < cells.size(); ++i) {
        cell &c = cells[i];
        c.output = std::string(dir) + "/" + std::to_string(i);
        c.began = std::chrono::steady_clock::now();
        std::fflush(nullptr);
        c.pid = fork();
        if (c.pid == 0) {
            FILE *out = std::freopen(c.output.c_str(), "w", stdout);
            if (out == nullptr || dup2(fileno(stdout), STDERR_FILENO) < 0) _exit(3);
            std::vector<std::string> command =
                zr_test::target_command({self, "--gtest_filter=" + c.name});
            std::vector<char *> args;
            for (std::string &word : command) args.push_back(word.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(4);
        }
    }
    size_t left = cells.size();
    while (left > 0) {
        int status = 0;
        const pid_t pid = wait(&status);
        if (pid < 0) break;
        for (cell &c : cells) {
            if (c.pid != pid) continue;
            c.status = status;
            c.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - c.began).count();
            --left;
        }
    }

    int failed = 0;
    for (const cell &c : cells) {
        const bool ok = WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0;
        std::printf("%-62s %s %6.1f s\n", c.name.c_str(), ok ? "passed" : "FAILED", c.seconds);
        if (ok) continue;
        ++failed;
        std::printf("---- output of %s:\n", c.name.c_str());
        if (FILE *f = std::fopen(c.output.c_str(), "r")) {
            char line[4096];
            while (std::fgets(line, sizeof line, f) != nullptr) std::fputs(line, stdout);
            std::fclose(f);
        }
    }
    for (const cell &c : cells) unlink(c.output.c_str());
    rmdir(dir);
    std::printf("%zu cells, %zu passed, %d failed\n", cells.size(), cells.size() - failed, failed);
    return failed == 0 ? 0 : 1;
}
