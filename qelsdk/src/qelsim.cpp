// The viewer's API of qelsim.h: a read-mostly look at the backplane.
#include "qelsim.h"

#include "backplane.h"
#include "support.h"

#include <memory>

struct qelsim_view {
    std::shared_ptr<qelsdk::Backplane> backplane;
};

using namespace qelsdk;

namespace {

bool valid_slot(std::int32_t slot)
{
    return slot >= 0 && slot < slot_count;
}

} // namespace

extern "C" QEL_EXPORT qelsim_view *qelsim_open(void)
{
    try {
        return new qelsim_view{open_backplane()};
    } catch (...) {
        report_current_exception();
        return nullptr;
    }
}

extern "C" QEL_EXPORT void qelsim_close(qelsim_view *view)
{
    delete view;
}

extern "C" QEL_EXPORT qelsim_kind qelsim_module(const qelsim_view *view, int32_t slot,
                                                int32_t *channels)
{
    Module module;
    if (view != nullptr && valid_slot(slot))
        module = view->backplane->layout[static_cast<std::size_t>(slot)];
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
    if (view == nullptr || !valid_slot(slot))
        return 0;
    return view->backplane->state.value(slot);
}

extern "C" QEL_EXPORT uint64_t qelsim_generation(const qelsim_view *view)
{
    return view != nullptr ? view->backplane->state.generation() : 0;
}

extern "C" QEL_EXPORT void qelsim_reset(qelsim_view *view)
{
    if (view != nullptr)
        view->backplane->state.clear_all();
}
