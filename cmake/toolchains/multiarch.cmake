# Shared part of the cross toolchain files: Debian's cross compilers for
# KOVRA_TARGET_TRIPLET, the target's libraries from the multiarch
# directories of this machine (the sysroot is /), and qemu-user to run the
# target's programs at build and test time.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${KOVRA_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KOVRA_TARGET_TRIPLET}-g++)
# find_library and find_package look in the target's multiarch directories
# first; tools such as moc stay the build machine's.
set(CMAKE_LIBRARY_ARCHITECTURE ${KOVRA_TARGET_TRIPLET})
set(PKG_CONFIG_EXECUTABLE ${KOVRA_TARGET_TRIPLET}-pkg-config CACHE FILEPATH "pkg-config for the target")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-${KOVRA_QEMU_ARCH}-static)

# GNUInstallDirs picks the multiarch library directory for native builds
# only.
set(CMAKE_INSTALL_LIBDIR lib/${KOVRA_TARGET_TRIPLET} CACHE PATH "Object code libraries")
