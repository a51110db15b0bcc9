/*
 * Export and linkage macros shared by the public headers of libzrntrip.
 *
 * Every exported declaration carries ZR_API; everything else in the library is hidden
 * (the library is built with hidden visibility by default).
 */
#ifndef ZR_EXPORT_H
#define ZR_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define ZR_API __attribute__((visibility("default")))
#define ZR_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define ZR_API
#define ZR_PRINTF(fmt, args)
#endif

#ifdef __cplusplus
#define ZR_BEGIN_DECLS extern "C" {
#define ZR_END_DECLS }
#else
#define ZR_BEGIN_DECLS
#define ZR_END_DECLS
#endif

#endif /* ZR_EXPORT_H */
