// The four exported tables of platform error numbers, by group (see zr_socket.h). Written
// with the platform's names so each entry is right on every Linux ABI.
#include <errno.h>
#include <netdb.h>

#include "zr_socket.h"

// Socket errors in the order of their BSD numbers 4..71.
const int32_t zr_sk_unixboth_errmap[100] = {
    EINTR,           EBADF,       EACCES,       EFAULT,       EINVAL,       EMFILE,
    EAGAIN,          ENOTSOCK,    EDESTADDRREQ, EMSGSIZE,     EPROTOTYPE,   ENOPROTOOPT,
    EPROTONOSUPPORT, EOPNOTSUPP,  EPFNOSUPPORT, EAFNOSUPPORT, EADDRINUSE,   EADDRNOTAVAIL,
    ENETDOWN,        ENETUNREACH, ENETRESET,    ECONNABORTED, ECONNRESET,   ENOBUFS,
    EISCONN,         ESHUTDOWN,   ETOOMANYREFS, ETIMEDOUT,    ECONNREFUSED, ELOOP,
    ENAMETOOLONG,    EHOSTDOWN,   EHOSTUNREACH, ENOTEMPTY,    EUSERS,       EDQUOT,
    ESTALE,          EREMOTE,
};

// Errors of the Linux numbering that macOS lacks.
const int32_t zr_sk_unix_errmap[100] = {
    ECHRNG,    EL2NSYNC,  EL3HLT,      EL3RST,  ELNRNG,      EUNATCH,     ENOCSI,
    EL2HLT,    EBADE,     EBADR,       EXFULL,  ENOANO,      EBADRQC,     EBADSLT,
    EBFONT,    ENONET,    ENOPKG,      EADV,    ESRMNT,      ECOMM,       EDOTDOT,
    ENOTUNIQ,  EBADFD,    EREMCHG,     ELIBACC, ELIBBAD,     ELIBSCN,     ELIBMAX,
    ELIBEXEC,  ERESTART,  ESTRPIPE,    EUCLEAN, ENOTNAM,     ENAVAIL,     EISNAM,
    EREMOTEIO, ENOMEDIUM, EMEDIUMTYPE, ENOKEY,  EKEYEXPIRED, EKEYREVOKED, EKEYREJECTED,
};

// Results of the host-name resolver.
const int32_t zr_sk_unix_herrmap[100] = {
    NETDB_INTERNAL, NETDB_SUCCESS, HOST_NOT_FOUND, TRY_AGAIN, NO_RECOVERY, NO_DATA,
};

// Errors Linux and macOS share outside the socket group.
const int32_t zr_sk_unixmac_errmap[100] = {
    EPERM,   ENOENT, ESRCH,     EIO,     ENXIO,     E2BIG,   ENOEXEC,   ECHILD, ENOMEM,
    ENOTBLK, EBUSY,  EEXIST,    EXDEV,   ENODEV,    ENOTDIR, EISDIR,    ENFILE, ENOTTY,
    ETXTBSY, EFBIG,  ENOSPC,    ESPIPE,  EROFS,     EMLINK,  EPIPE,     EDOM,   ERANGE,
    EDEADLK, ENOLCK, ENOSYS,    ENOMSG,  EIDRM,     ENOSTR,  ENODATA,   ETIME,  ENOSR,
    ENOLINK, EPROTO, EMULTIHOP, EBADMSG, EOVERFLOW, EILSEQ,  ECANCELED,
};
