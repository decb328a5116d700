// The information text of the main dialog: what the _MF functions are for.
#pragma once

#include "framework/Types.h"

inline constexpr TCHAR infoText[] =
    u"What is qel_xxx_MF?\r\n"
    u"MF is the abbreviation of Multi-function.\r\n"
    u"qel_xxx_MF is used to access DIO channels of the Multi-function module.\r\n"
    u"AIO or counter modules equipped with DI or DO channel is known as Multi-function module.\r\n"
    u"Call qel_xxxx function to access DIO channels of the VORK module equipped only with DI or DO channel.\r\n"
    u"Call qel_xxx_MF functions to access DIO channel of the Multi-function module.\r\n";
