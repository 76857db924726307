/*
 * C interface of the identity SDK (libQvxIdentitySDK.so).
 *
 * Every function runs on the caller's thread. Functions that report a status answer an
 * idsdk_status_code value as an int: 1000 (IDSDK_SUCCESS) and above is success, and the client
 * plug-in module may answer codes of 1000 or more that are not listed here; they are passed on.
 *
 * Buffers: every text the SDK hands out is copied as UTF-8 into a buffer that the caller owns and
 * describes by a pointer and a length in bytes. A (pointer, length) pair counts as set when the
 * pointer is not null and the length is above 0; a negative length counts as not set and nothing
 * is written through it. Tokens and the session address that do not fit, terminator included,
 * give IDSDK_BUFFER_TOO_SMALL and nothing is written; the version query cuts instead.
 *
 * Width of the enumerations: every enumeration of this interface is 32 bits wide (the C and C++
 * ABIs of x86-64 give an enumeration whose values fit an int the size of an int).
 */
#ifndef QVX_IDENTITY_SDK_IDSDK_H
#define QVX_IDENTITY_SDK_IDSDK_H

#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(__GNUC__)
#define IDSDK_API __attribute__((visibility("default")))
#else
#define IDSDK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status of the idsdk_ functions, also the status argument of event callbacks. */
typedef enum idsdk_status_code {
    IDSDK_SUCCESS = 1000,
    IDSDK_NOT_INITIALIZED = 2000,           /* idsdk_init has not succeeded (or was undone) */
    IDSDK_FAILED = 3004,                    /* a required argument is null or unusable, or the
                                               client plug-in module answered below 1000 */
    IDSDK_CLIENT_UNAVAILABLE = 3005,        /* no client plug-in module, or it lacks the interface */
    IDSDK_NULL_ARGUMENT = 3006,             /* ProductConfig::SetOAuth2ClientID with a null id */
    IDSDK_BUFFER_TOO_SMALL = 3017,          /* the UTF-8 text and its terminator do not fit */
    IDSDK_INVALID_HOST = 3018,              /* idsdk_set_host with 0 */
    IDSDK_INVALID_PROCESS_ID = 3020,        /* idsdk_set_process_id below 1 */
    IDSDK_INIT_REFUSED = 3025,              /* idsdk_init in a restricted process */
    IDSDK_INVALID_VERSIONS_ARGUMENT = 3041, /* idsdk_get_versions without a usable buffer */
    IDSDK_NULL_PROXY_INFO = 3047,           /* null idsdk_proxy_info */
    IDSDK_EMPTY_PROXY_HOST = 3050,          /* proxy host missing or empty */
    IDSDK_INVALID_PROXY_PORT = 3052,        /* proxy port outside 1 to 65535 */
    IDSDK_NULL_PROFILE_INFO = 3064,         /* null idsdk_profile_info */
    IDSDK_API_NOT_AVAILABLE = 3071,         /* the module does not offer the id token */
    IDSDK_QUIT_SERVER_FAILED = 3080,        /* the sign-in helper processes could not be ended */
    /* Not statuses: they make every 32-bit value (the module's own codes) a value of the type. */
    IDSDK_STATUS_CODE_MIN_ = (-0x7FFFFFFF - 1),
    IDSDK_STATUS_CODE_MAX_ = 0x7FFFFFFF
} idsdk_status_code;

/* Event types handed to callbacks: 0 to 5; their meaning is the client plug-in module's. */
typedef enum idsdk_event_type {
    IDSDK_EVENT_0 = 0,
    IDSDK_EVENT_1 = 1,
    IDSDK_EVENT_2 = 2,
    IDSDK_EVENT_3 = 3,
    IDSDK_EVENT_4 = 4,
    IDSDK_EVENT_5 = 5,
    IDSDK_EVENT_TYPE_MIN_ = (-0x7FFFFFFF - 1),
    IDSDK_EVENT_TYPE_MAX_ = 0x7FFFFFFF
} idsdk_event_type;

/* Logout flags: any 32-bit value, passed to the client plug-in module unchanged; their meaning is
   the module's. */
typedef enum idsdk_logout_flags {
    IDSDK_LOGOUT_NONE = 0,
    IDSDK_LOGOUT_FLAGS_MIN_ = (-0x7FFFFFFF - 1),
    IDSDK_LOGOUT_FLAGS_MAX_ = 0x7FFFFFFF
} idsdk_logout_flags;

/* Which idsdk_get_boolean answers. */
enum {
    IDSDK_BOOL_INITIALIZED = 1,
    IDSDK_BOOL_LOGGED_IN = 2,
    IDSDK_BOOL_LOGIN_VALID = 3,
    IDSDK_BOOL_TOKEN_EXPIRED = 4
};

/* A caller-owned buffer for a token or the session address. */
typedef struct idsdk_string_buffer {
    char* buffer;
    int length; /* bytes */
} idsdk_string_buffer;

/* Caller-owned buffers for the version texts; an unset pair is left alone. */
typedef struct idsdk_versions {
    char* helperVersion; /* newest installed sign-in helper application, empty when none */
    int helperVersionLength;
    char* sdkVersion; /* this SDK's version, "1.11.4.8" */
    int sdkVersionLength;
} idsdk_versions;

/* A caller-owned buffer that the client plug-in module fills with the profile; the module may
   change length. */
typedef struct idsdk_profile_info {
    char* buffer;
    int length;
} idsdk_profile_info;

/* Caller-owned text slots that the client plug-in module fills with what it knows of the user.
   The SDK checks only that at least one slot is set; it never reads or writes `reserved`. */
typedef struct idsdk_user_info {
    uint64_t reserved;
    char* userId;
    int userIdLength;
    char* userName;
    int userNameLength;
    char* email;
    int emailLength;
    char* firstName;
    int firstNameLength;
    char* lastName;
    int lastNameLength;
    char* displayName;
    int displayNameLength;
} idsdk_user_info;

/* Proxy settings. The SDK reads host, hostLength and port; the four members between them belong
   to the client plug-in module (32 bytes on x86-64, so port lies at byte offset 48). */
typedef struct idsdk_proxy_info {
    char* host;
    int hostLength;
    void* moduleData[4];
    unsigned int port;
} idsdk_proxy_info;

/* Handle of the SDK's one product configuration: every successful idsdk_create_product_config
   answers the same handle. It belongs to the SDK; idsdk_init and idsdk_deinit reset it, so create
   the configuration after idsdk_init. */
typedef struct idsdk_product_config_handle* idsdk_product_config;

/* An event callback: event type, status and the user data given when it was added. It runs on
   the thread on which the client plug-in module delivers the event (during
   idsdk_dispatch_events). */
typedef void (*idsdk_event_callback)(idsdk_event_type type, idsdk_status_code status, void* userData);

/* Initialisation. idsdk_init counts: every call that answers 1000 needs one idsdk_deinit. The first
   call reads the configuration and loads the client plug-in module; when no module can be
   loaded it answers 3005, and no later call of the process tries again. */
IDSDK_API int idsdk_init(void);
IDSDK_API int idsdk_deinit(void);
/* which: IDSDK_BOOL_*; false for other values and (apart from 1) before initialisation. */
IDSDK_API bool idsdk_get_boolean(int which);

/* Product configuration: null before initialisation. A null text leaves its field unchanged. */
IDSDK_API idsdk_product_config idsdk_create_product_config(const char* clientId, const char* scope);
IDSDK_API void idsdk_set_product_line_name(idsdk_product_config config, const char* text);
IDSDK_API void idsdk_set_product_release_id(idsdk_product_config config, const char* text);
IDSDK_API void idsdk_set_product_build_id(idsdk_product_config config, const char* text);
/* The module's answer unchanged; 3004 for a null handle or a configuration not created yet. */
IDSDK_API int idsdk_set_product_config(int server, idsdk_product_config config);

/* Host application. */
IDSDK_API int idsdk_set_host(long window);
IDSDK_API int idsdk_set_process_id(int pid);

/* Sign-in. */
IDSDK_API int idsdk_login(void);
IDSDK_API int idsdk_logout(idsdk_logout_flags flags);
IDSDK_API int idsdk_set_server(int server);
/* The value itself; -1 before initialisation. */
IDSDK_API int idsdk_get_server(void);
IDSDK_API int idsdk_get_environment(void);

/* Tokens, copied out as UTF-8. */
IDSDK_API int idsdk_get_token(idsdk_string_buffer* out);
IDSDK_API int idsdk_get_token_blocking(idsdk_string_buffer* out);
IDSDK_API int idsdk_get_id_token(idsdk_string_buffer* out);
IDSDK_API int idsdk_refresh_token(void);

/* User, profile and session. */
IDSDK_API int idsdk_get_user_info(idsdk_user_info* info);
IDSDK_API int idsdk_get_profile_info(idsdk_profile_info* info);
IDSDK_API int idsdk_get_session_uri(const char* address, bool flag, idsdk_string_buffer* out);

/* Proxy settings. */
IDSDK_API int idsdk_has_proxy_info(const char* address, unsigned int port);
IDSDK_API int idsdk_get_proxy_info(idsdk_proxy_info* info, const char* address, unsigned int port);
IDSDK_API int idsdk_set_proxy_info(const idsdk_proxy_info* info);
IDSDK_API int idsdk_clear_proxy_info(void);

/* Events. A callback is stored once, with the user data of its latest registration. */
IDSDK_API int idsdk_add_event_callback(idsdk_event_callback callback, void* userData);
IDSDK_API int idsdk_remove_event_callback(idsdk_event_callback callback);
IDSDK_API int idsdk_dispatch_events(void);

/* Sign-in helper processes and versions. */
IDSDK_API int idsdk_quit_server_process(int timeoutMs);
/* Needs no initialisation; texts that do not fit are cut, not refused. */
IDSDK_API int idsdk_get_versions(idsdk_versions* versions);

#ifdef __cplusplus
}
#endif

#endif /* QVX_IDENTITY_SDK_IDSDK_H */
