// The viewer's API of qelsim.h: a read-mostly look at the backplane, with
// bus modules read back from the modules themselves.
#include "qelsim.h"

#include "backplane.h"
#include "bus.h"
#include "layout_lookup.h"
#include "output_mappings.h"
#include "support.h"

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// What the last poll or reset learnt of one bus module.
struct Reading {
    // Starts true, so a module counts as reachable until a poll or reset has failed on it.
    bool reachable = true;
    std::uint32_t value = 0;
    std::string reason;
};

} // namespace

// What a viewer holds between calls. The readings are indexed by slot and used for bus modules
// alone; other modules' values are read from the backplane's state at each call.
struct qelsim_view {
    std::shared_ptr<qelsdk::Backplane> backplane; // null: a layout alone, for checking
    qelsdk::Layout layout;
    std::array<Reading, qelsdk::slot_count> readings{};
};

using namespace qelsdk;

namespace {

bool valid_slot(std::int32_t slot)
{
    return slot >= 0 && slot < slot_count;
}

// Null for a null view, a slot out of range, an empty slot and a module on no bus, so callers need
// just one check. The pointer goes into the view's own layout and dies with the view.
const Module *bus_module(const qelsim_view *view, std::int32_t slot)
{
    if (view == nullptr || !valid_slot(slot))
        return nullptr;
    const Module &module = view->layout[static_cast<std::size_t>(slot)];
    return module.kind != Kind::empty && module.bus >= 0 ? &module : nullptr;
}

void copy_text(const std::string &text, char *out, std::size_t size)
{
    if (out == nullptr || size == 0)
        return;
    // Leaves room for the terminator: "coils" into 4 bytes becomes "coi" and a zero.
    const std::size_t count = text.size() < size ? text.size() : size - 1;
    std::memcpy(out, text.data(), count);
    out[count] = '\0';
}

// Runs job(bus, slot, module, reading) for every module on a bus, with one
// bus object (one connection, one device lock) a bus, gone before the next.
// Returns how many jobs failed.
template <class Job>
std::int32_t for_each_bus_module(qelsim_view &view, Job job)
{
    std::int32_t failed = 0;
    // Goes bus by bus, not slot by slot, so that modules sharing a bus share its object even when
    // their slots are not adjacent.
    for (std::size_t index = 0; index < view.layout.buses.size(); ++index) {
        std::unique_ptr<Bus> bus;
        for (std::int32_t slot = 0; slot < slot_count; ++slot) {
            const Module *module = bus_module(&view, slot);
            if (module == nullptr || module->bus != static_cast<int>(index))
                continue;
            // Made at the first module found, so a bus that no module uses is never made.
            if (!bus)
                bus = make_bus(view.layout.buses[index]);
            Reading &reading = view.readings[static_cast<std::size_t>(slot)];
            // Cleared before the job, or the reason of an earlier failure would outlive a success.
            // If the job throws, the walk ends there and later modules keep their old readings.
            reading.reason.clear();
            reading.reachable = job(*bus, *module, reading);
            if (!reading.reachable)
                ++failed;
        }
    }
    return failed;
}

} // namespace

extern "C" QEL_EXPORT qelsim_view *qelsim_open(void)
{
    try {
        std::shared_ptr<Backplane> backplane = open_backplane();
        // Copied before the move below: braces are evaluated left to right, so reading
        // backplane->layout after std::move(backplane) would go through a null pointer.
        const Layout layout = backplane->layout;
        return new qelsim_view{std::move(backplane), layout};
    } catch (...) {
        report_current_exception();
        return nullptr;
    }
}

extern "C" QEL_EXPORT qelsim_view *qelsim_open_layout(const char *file)
{
    try {
        // Without a backplane the view still answers questions about its layout, while value,
        // generation, poll and reset all return 0.
        return new qelsim_view{nullptr, file != nullptr ? layout_from_file(file) : layout_in_effect()};
    } catch (...) {
        report_current_exception();
        return nullptr;
    }
}

extern "C" QEL_EXPORT size_t qelsim_layout_file(const qelsim_view *view, char *text, size_t size)
{
    const std::string none;
    // A null view needs a string for the reference to bind to. The full length is returned even
    // when the copy was cut, so a result of size or more tells the caller that the text did not
    // fit.
    const std::string &file = view != nullptr ? view->layout.file : none;
    copy_text(file, text, size);
    return file.size();
}

extern "C" QEL_EXPORT void qelsim_close(qelsim_view *view)
{
    delete view;
}

extern "C" QEL_EXPORT qelsim_kind qelsim_module(const qelsim_view *view, int32_t slot,
                                                int32_t *channels)
{
    // Stays as default-made for a null view or a slot out of range, and its channels and kind are
    // then what is reported.
    Module module;
    if (view != nullptr && valid_slot(slot))
        module = view->layout[static_cast<std::size_t>(slot)];
    if (channels != nullptr)
        *channels = module.channels;
    switch (module.kind) {
    case Kind::digital:
        return QELSIM_DO;
    case Kind::multi:
        return QELSIM_MF;
    case Kind::empty:
        break;
    }
    return QELSIM_EMPTY;
}

extern "C" QEL_EXPORT uint32_t qelsim_value(const qelsim_view *view, int32_t slot)
{
    if (view == nullptr || !valid_slot(slot) || !view->backplane)
        return 0;
    // A bus module's value is the one stored by the last poll or reset; nothing is sent on the bus
    // here, so it is 0 until a poll has succeeded.
    if (bus_module(view, slot) != nullptr)
        return view->readings[static_cast<std::size_t>(slot)].value;
    return view->backplane->state.value(slot);
}

extern "C" QEL_EXPORT uint64_t qelsim_generation(const qelsim_view *view)
{
    return view != nullptr && view->backplane ? view->backplane->state.generation() : 0;
}

extern "C" QEL_EXPORT int32_t qelsim_bus_count(const qelsim_view *view)
{
    return view != nullptr ? static_cast<int32_t>(view->layout.buses.size()) : 0;
}

extern "C" QEL_EXPORT int32_t qelsim_bus(const qelsim_view *view, int32_t index, char *text, size_t size)
{
    if (view == nullptr || index < 0 || index >= qelsim_bus_count(view))
        return 0;
    try {
        const BusConfig &config = view->layout.buses[static_cast<std::size_t>(index)];
        const std::string direction = config.direction();
        // The bus object is a temporary that lives to the end of this statement, made just for its
        // description. The direction is added only when there is one, so no comma is left
        // dangling.
        copy_text(make_bus(config)->describe() + ", timeout " + std::to_string(config.timeout_ms) + " ms" +
                      (direction.empty() ? "" : ", " + direction),
                  text, size);
        return 1;
    } catch (...) {
        report_current_exception();
        return 0;
    }
}

extern "C" QEL_EXPORT int32_t qelsim_module_bus(const qelsim_view *view, int32_t slot, int32_t *unit,
                                                int32_t *address)
{
    const Module *module = bus_module(view, slot);
    // Not 0, which is the index of the first bus. The unit and address outputs are left untouched
    // in this case.
    if (module == nullptr)
        return -1;
    if (unit != nullptr)
        *unit = module->unit;
    if (address != nullptr)
        *address = module->address;
    return module->bus;
}

extern "C" QEL_EXPORT int32_t qelsim_module_words(const qelsim_view *view, int32_t slot, char *text,
                                                  size_t size)
{
    // Emptied first, so each return of 0 leaves an empty text.
    copy_text("", text, size);
    const Module *module = bus_module(view, slot);
    if (module == nullptr)
        return 0;
    try {
        const bool registers = is_register_mapping(module->mapping);
        // The default functions go unsaid, as in most layout files.
        const bool default_function = module->mapping == default_mapping(registers);
        // For unit 3 at coil 16 on a bus named a, with the default function and verify set, this
        // gives "@a unit=3 coil=16 verify".
        copy_text("@" + view->layout.buses[static_cast<std::size_t>(module->bus)].name +
                      " unit=" + std::to_string(module->unit) + (registers ? " reg=" : " coil=") +
                      std::to_string(module->address) +
                      (default_function ? "" : " fc=" + std::to_string(function_of(module->mapping).function)) +
                      (module->verify ? " verify" : ""),
                  text, size);
        return 1;
    } catch (...) {
        report_current_exception();
        return 0;
    }
}

extern "C" QEL_EXPORT int32_t qelsim_poll(qelsim_view *view)
{
    if (view == nullptr || !view->backplane)
        return 0;
    try {
        return for_each_bus_module(*view, [](Bus &bus, const Module &module, Reading &reading) {
            std::uint32_t bits = 0;
            const bool read = read_outputs(bus, module, bits);
            // Bits above the module's channels are masked off. A failed read stores 0 rather than
            // keeping the last value, so qelsim_reachable is what tells it from outputs that are
            // off.
            reading.value = read ? bits & channel_mask(module.channels) : 0;
            // Fetched while the bus object still exists; the walk destroys it before the next bus.
            if (!read)
                reading.reason = bus.failure();
            return read;
        });
    } catch (...) {
        report_current_exception();
        // The number of failures is lost with the exception, so the highest possible is returned:
        // one for each slot.
        return slot_count;
    }
}

extern "C" QEL_EXPORT int32_t qelsim_reachable(const qelsim_view *view, int32_t slot, char *reason,
                                               size_t size)
{
    // Anything that is not a bus module counts as reachable, a null view or bad slot included.
    // Testing that first also keeps a bad slot from indexing the readings.
    const bool reachable =
        bus_module(view, slot) == nullptr || view->readings[static_cast<std::size_t>(slot)].reachable;
    copy_text(reachable ? std::string() : view->readings[static_cast<std::size_t>(slot)].reason, reason,
              size);
    return reachable ? 1 : 0;
}

extern "C" QEL_EXPORT int32_t qelsim_reset(qelsim_view *view)
{
    if (view == nullptr || !view->backplane)
        return 0;
    try {
        // Done before any bus is touched, so a failing bus cannot keep the state from being
        // cleared.
        view->backplane->state.clear_all();
        return for_each_bus_module(*view, [](Bus &bus, const Module &module, Reading &reading) {
            // Unlike in a poll, a failure leaves the stored value alone, since the outputs may not
            // have changed.
            const bool written = write_outputs(bus, module, 0, reading.reason);
            if (written)
                reading.value = 0;
            return written;
        });
    } catch (...) {
        report_current_exception();
        return slot_count;
    }
}

extern "C" QEL_EXPORT int32_t qelsim_probe(const qelsim_view *view, int32_t index, int32_t unit,
                                           int32_t timeout_ms, char *reason, size_t size)
{
    copy_text("", reason, size);
    // The null test must come before the layout is used. Both limits of each range are allowed;
    // unit 0 is the Modbus broadcast address, which no unit answers.
    if (view == nullptr || index < 0 || static_cast<std::size_t>(index) >= view->layout.buses.size() ||
        unit < 1 || unit > 247 || timeout_ms < 10 || timeout_ms > 10000)
        return -1;
    try {
        // A copy, so the probe's wait does not change the view's layout or later polls.
        BusConfig config = view->layout.buses[static_cast<std::size_t>(index)];
        config.wait_ms = timeout_ms;
        // A bus of its own, gone before return: the line is let go between
        // units.
        std::unique_ptr<Bus> bus = make_bus(config);
        std::uint32_t bits = 0;
        // One coil at address 0 is enough: even a refusal shows that a unit is there, and is
        // reported as QELSIM_EXCEPTION rather than QELSIM_NO_ANSWER.
        const bool read = bus->read_coils(unit, 0, 1, bits);
        copy_text(read ? "" : bus->failure(), reason, size);
        // Asked before the reset below, which destroys the bus object and its answer with it.
        const bool refused = !read && bus->refused();
        bus.reset();
        // Whoever waits for the line looks again within 2 ms: a longer pause
        // before the next unit lets a press in.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return read ? QELSIM_DATA : refused ? QELSIM_EXCEPTION : QELSIM_NO_ANSWER;
    } catch (...) {
        report_current_exception();
        copy_text("out of memory", reason, size);
        return QELSIM_NO_ANSWER;
    }
}
