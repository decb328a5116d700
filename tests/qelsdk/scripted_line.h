// A serial line whose module follows a script, for the shapes of fault that
// only exact timing shows: a pty pair, the test's end read by a thread that
// answers each Write Multiple Coils as its turn in the script says: at
// once, late, twice, or not at all. The other end is where the library
// opens the line.
#ifndef QELSDK_TEST_SCRIPTED_LINE_H
#define QELSDK_TEST_SCRIPTED_LINE_H

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qelsdk_test {

class ScriptedLine {
public:
    // Turn k of the script: the delays after the k-th request came at which
    // its echo goes out; none drops the request. Requests past the script
    // are dropped.
    using Turn = std::vector<std::chrono::milliseconds>;

    explicit ScriptedLine(std::vector<Turn> script);
    ~ScriptedLine();
    ScriptedLine(const ScriptedLine &) = delete;
    ScriptedLine &operator=(const ScriptedLine &) = delete;

    // The device a layout names: the pty's other end, open to every user.
    const std::string &device() const { return device_; }
    // Requests with a good frame seen so far.
    int requests() const { return requests_.load(); }

private:
    void serve();

    int master_ = -1;
    int slave_ = -1; // kept open, so the line never hangs up between presses
    std::string device_;
    std::vector<Turn> script_;
    std::atomic<int> requests_{0};
    std::atomic<bool> stop_{false};
    std::thread server_;
};

} // namespace qelsdk_test

#endif
