// The engine's wrappers of the host's CharacterEncoding callbacks.
#ifndef VIREO_SCRIPT_CHARACTERENCODING_H
#define VIREO_SCRIPT_CHARACTERENCODING_H

#include "public/ZI_Text.h"

#include <cstdint>

struct PlayerTextServices;

// 1 on success (the result then holds the text), 0 when an argument is null or the host
// left the result empty, -1 when the host has no such callback; else the host's answer.
int PX_SI_ConvertCStringToUTF16String(const PlayerTextServices* player, const char* text, ZI_ReturnString* result);
int PX_SI_ConvertUTF16StringToCString(const PlayerTextServices* player, const uint16_t* text, ZI_ReturnString* result);

#endif
