// The latched outputs, shared by every process of the user through a small
// file mapped into memory.
#ifndef QELSDK_STATE_H
#define QELSDK_STATE_H

#include <cstdint>
#include <string>

namespace qelsdk {

struct StateImage;

class SharedState {
public:
    // Opens (creating it when missing) the state under dir. Throws Error.
    explicit SharedState(const std::string &dir);
    // A state of this object alone, all 0, that touches no file: for a port
    // whose modules are all on buses.
    SharedState();
    ~SharedState();
    SharedState(const SharedState &) = delete;
    SharedState &operator=(const SharedState &) = delete;

    std::uint32_t value(int slot) const;
    std::uint64_t generation() const;
    // Each store is one atomic word write, followed by a generation bump.
    void store(int slot, std::uint32_t value);
    void clear_all();

private:
    StateImage *image_;
    bool mapped_ = true;
};

// Opens the state directory dir, creating it (mode 0700) when missing, and
// checks that it is this user's own; the caller closes the descriptor.
// Throws Error.
int open_state_directory(const std::string &dir);

// QELSDK_STATE_DIR, else $XDG_RUNTIME_DIR/qelsdk, else /tmp/qelsdk-EUID.
std::string state_dir_from_env();

} // namespace qelsdk

#endif
