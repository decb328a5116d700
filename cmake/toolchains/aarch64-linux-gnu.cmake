# 64-bit ARM controllers (Debian arm64).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KOVRA_TARGET_TRIPLET aarch64-linux-gnu)
set(KOVRA_QEMU_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/multiarch.cmake)
