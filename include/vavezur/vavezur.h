/* VAVEZUR: real-time voice for games. The C API of VAVEZUR.dll.
 *
 * Every function is exported by name with the C calling convention, returns plain C values and
 * never lets an exception out. Usable from C99 and C++.
 *
 * The host starts Winsock (WSAStartup, version 2.2) before it enters a room and keeps it
 * started while the library runs: the library opens its sockets in the host's Winsock and never
 * starts or stops it itself. When Winsock was not started, the library's log says so. */
#ifndef VAVEZUR_VAVEZUR_H_
#define VAVEZUR_VAVEZUR_H_

/* VAVEZUR_STATIC: the library is linked in (the native test builds); VAVEZUR_BUILDING_DLL:
 * compiling the library itself; neither: a host importing from VAVEZUR.dll. */
#if defined(VAVEZUR_STATIC)
#define VAVEZUR_API
#elif defined(VAVEZUR_BUILDING_DLL)
#define VAVEZUR_API __declspec(dllexport)
#else
#define VAVEZUR_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version text, such as "2.5.11.5c07a3b1@1021". Never null; the text stays
 * valid, at the same address, for the life of the process. May be called at any time, also
 * before initialisation; writes no log. */
VAVEZUR_API const char* VAVEZUR_GetSDKVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* VAVEZUR_VAVEZUR_H_ */
