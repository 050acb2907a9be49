/*
 * WinTypes.h - stand-in for the Windows type names that the D2XX driver's
 * Linux build ships beside its C header.
 */
#ifndef VD2XX_STAND_IN_WINTYPES_H
#define VD2XX_STAND_IN_WINTYPES_H

typedef unsigned int DWORD;
typedef unsigned int ULONG;
typedef unsigned char UCHAR;
typedef void* PVOID;

#define WINAPI

#endif
