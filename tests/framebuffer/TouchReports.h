// The evdev reports of a finger on a multi-touch panel, as one is written in
// one piece: protocol B with the legacy single-touch axes beside it. Shared
// by the framebuffer tests and the input panel benchmark.
#pragma once

#include <linux/input.h>

#include <array>
#include <cstdint>
#include <vector>

namespace touch_reports {

// The stand-in's axes run from 0 to this, both ways.
inline constexpr int axisRange = 4095;

inline std::vector<input_event> Report(const std::vector<std::array<int, 3>>& events)
{
    std::vector<input_event> report;
    for (const auto& [type, code, value] : events) {
        input_event event{};
        event.type = static_cast<std::uint16_t>(type);
        event.code = static_cast<std::uint16_t>(code);
        event.value = value;
        report.push_back(event);
    }
    return report;
}

inline std::vector<input_event> Down(int trackingId, int x, int y)
{
    return Report({{EV_ABS, ABS_MT_SLOT, 0},
                   {EV_ABS, ABS_MT_TRACKING_ID, trackingId},
                   {EV_ABS, ABS_MT_POSITION_X, x},
                   {EV_ABS, ABS_MT_POSITION_Y, y},
                   {EV_KEY, BTN_TOUCH, 1},
                   {EV_ABS, ABS_X, x},
                   {EV_ABS, ABS_Y, y},
                   {EV_SYN, SYN_REPORT, 0}});
}

inline std::vector<input_event> Move(int x, int y)
{
    return Report({{EV_ABS, ABS_MT_POSITION_X, x},
                   {EV_ABS, ABS_MT_POSITION_Y, y},
                   {EV_ABS, ABS_X, x},
                   {EV_ABS, ABS_Y, y},
                   {EV_SYN, SYN_REPORT, 0}});
}

inline std::vector<input_event> Up()
{
    return Report({{EV_ABS, ABS_MT_TRACKING_ID, -1}, {EV_KEY, BTN_TOUCH, 0}, {EV_SYN, SYN_REPORT, 0}});
}

}  // namespace touch_reports
