// Kept apart from the rest of framework_core: only what looks resources up
// needs the program's table, so a test that never does links without one.
#include "framework/Resources.h"

namespace {

bool SameText(LPCTSTR a, LPCTSTR b)
{
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

}  // namespace

const ResourceEntry* FindResource(int type, int id)
{
    for (const ResourceEntry* entry = afxResources; entry->data != nullptr; ++entry) {
        if (entry->type == type && entry->id == id)
            return entry;
    }
    return nullptr;
}

LPCTSTR GetVersionString(LPCTSTR name)
{
    if (name == nullptr)
        return nullptr;
    const ResourceEntry* entry = FindResource(RT_VERSION, 1);
    if (entry == nullptr || entry->size < sizeof(VersionRecord))
        return nullptr;
    const auto* record = static_cast<const VersionRecord*>(entry->data);
    for (std::size_t i = 0; i < record->stringCount; ++i) {
        if (SameText(record->strings[i].name, name))
            return record->strings[i].value;
    }
    return nullptr;
}
