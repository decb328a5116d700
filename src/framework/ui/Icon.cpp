#include "Icon.h"

#include "core/IconFile.h"

#include "framework/Resources.h"

#include <cstring>
#include <map>
#include <memory>

HICON LoadIconResource(int nID)
{
    // Loaded icons are shared and never freed, as on the platform: the same
    // resource gives the same handle.
    static std::map<int, std::unique_ptr<HICON__>> loaded;
    if (const auto found = loaded.find(nID); found != loaded.end())
        return found->second.get();

    const ResourceEntry* resource = FindResource(RT_GROUP_ICON, nID);
    if (resource == nullptr)
        return nullptr;
    IconImage picture;
    if (!DecodeIconImage(static_cast<const unsigned char*>(resource->data), resource->size, standardIconSize,
                         picture))
        return nullptr;
    // The decoded pixels are this format's own words: copied a row at a time.
    QImage image(picture.width, picture.height, QImage::Format_ARGB32);
    const auto rowBytes = static_cast<std::size_t>(picture.width) * sizeof(std::uint32_t);
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(image.scanLine(y), &picture.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width)], rowBytes);
    return loaded.emplace(nID, std::make_unique<HICON__>(HICON__{image})).first->second.get();
}

HICON LoadApplicationIcon()
{
    for (const ResourceEntry* entry = afxResources; entry->data != nullptr; ++entry)
        if (entry->type == RT_GROUP_ICON)
            return LoadIconResource(entry->id);
    return nullptr;
}
