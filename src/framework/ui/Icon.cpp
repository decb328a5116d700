#include "Icon.h"

#include "core/IconFile.h"

#include "framework/Resources.h"

#include <memory>
#include <vector>

HICON LoadIconResource(int nID)
{
    // Loaded icons are shared and never freed, as on the platform.
    static std::vector<std::unique_ptr<HICON__>> loaded;

    const ResourceEntry* resource = FindResource(RT_GROUP_ICON, nID);
    if (resource == nullptr)
        return nullptr;
    IconImage picture;
    if (!DecodeIconImage(static_cast<const unsigned char*>(resource->data), resource->size, standardIconSize,
                         picture))
        return nullptr;
    QImage image(picture.width, picture.height, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            image.setPixel(x, y, picture.argb[static_cast<std::size_t>(y * picture.width + x)]);
    loaded.push_back(std::make_unique<HICON__>(HICON__{image}));
    return loaded.back().get();
}
