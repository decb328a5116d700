# 32-bit ARM controllers with hardware floating point (Debian armhf).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(KOVRA_TARGET_TRIPLET arm-linux-gnueabihf)
set(KOVRA_QEMU_ARCH arm)
include(${CMAKE_CURRENT_LIST_DIR}/multiarch.cmake)
