/*
 * C interface of the identity SDK (libQvxIdentitySDK.so).
 *
 * Status codes
 * ------------
 * Functions that report a status answer an idsdk_status_code value as an int. IDSDK_SUCCESS (1000)
 * is success. IDSDK_NOT_INITIALIZED (2000) means that the SDK is not initialised (no
 * initialisation succeeded, each was undone, or the last undoing is under way). The codes from
 * 3004 on are the SDK's failures, listed with each function. Several functions pass on what the
 * client plug-in module answered: "mapped" means a module answer below 1000 becomes IDSDK_FAILED
 * (3004) and any answer of 1000 or more is passed on unchanged (the module has codes of its own,
 * not listed here); "unchanged" means the module's answer is passed on as it is, whatever its
 * value. Without the module's client object the SDK answers IDSDK_CLIENT_UNAVAILABLE (3005) where
 * a function says so. Anything thrown inside the SDK or the module is caught and answered as
 * IDSDK_FAILED.
 *
 * Order of the answers: every function checks its arguments first, in the order its comment lists
 * them ("checked first"), and answers an unusable argument the same whether or not the SDK is
 * initialised and before it waits for anything; only then does it answer 2000 when the SDK is not
 * initialised, and then what the SDK's state and the module give. The answers after "checked first"
 * are listed in the order in which they are given.
 *
 * Texts and buffers
 * -----------------
 * Every input text is UTF-8 and terminated; a null text counts as absent where a function allows
 * it. Every buffer belongs to the caller, who describes it by a pointer and a length in bytes; the
 * SDK never keeps a pointer to it after the call returns. A (pointer, length) pair counts as set
 * when the pointer is not null and the length is above 0; a negative length counts as not set and
 * nothing is written through it.
 *
 * Tokens and the session address are copied out as UTF-8 followed by a terminator and zero bytes
 * up to exactly `length` bytes. When the text and its terminator do not fit, the answer is
 * IDSDK_BUFFER_TOO_SMALL (3017) and nothing is written; a buffer of IDSDK_MAX_TOKEN_BYTES or
 * IDSDK_MAX_SESSION_URI_BYTES bytes always fits. The version query cuts instead of refusing. The
 * text slots of idsdk_user_info, the host of idsdk_proxy_info and the buffer of
 * idsdk_profile_info are written by the client plug-in module; the SDK makes sure each set slot
 * holds a terminator within its length once the call returns (the last byte becomes 0 when the
 * module left none), whatever the module answered.
 *
 * Threads
 * -------
 * Every function may be called from any thread at any time, also while another thread calls
 * idsdk_init or idsdk_deinit: a call works on a live SDK or answers 2000 (or its documented
 * answer for "not initialised"). The last idsdk_deinit stops new calls at once and then waits for
 * the calls already running on other threads (a blocking token request included) before it takes
 * the SDK down. Functions run on the caller's thread.
 *
 * The exported class Quorvex::IdentityServices::IdServicesMgr (IdServicesMgr.h) shares the SDK with
 * this interface: its static Initialize and Uninitialize count on the same initialisation as
 * idsdk_init and idsdk_deinit, in any mix and from any threads. Whichever call undoes the last
 * initialisation takes the SDK down as the last idsdk_deinit does (new calls answer 2000, the calls
 * running are waited for, the callbacks and the product configuration are forgotten); a handle
 * obtained before then reaches nothing until idsdk_create_product_config is called again.
 *
 * Callbacks
 * ---------
 * A callback runs on the thread on which the client plug-in module delivers the event: the thread
 * calling idsdk_dispatch_events, or a thread of the module's own. Once idsdk_remove_event_callback
 * or idsdk_deinit returns, the callbacks it removed are never called again, whatever other threads
 * do meanwhile (an idsdk_init or IdServicesMgr::Initialize included); called from outside every
 * callback, it also returns only once they are running on no other thread, so their user data may
 * be freed at once. A callback may call any function of this interface, also remove itself or
 * call idsdk_deinit: such a call does not wait for the callback that makes it (the SDK is then
 * taken down once the running calls are over). Removal is final whatever
 * idsdk_remove_event_callback answers: also when it answers 2000 because the last idsdk_deinit on
 * another thread is taking the SDK down (and waiting for that very callback), it returns only once
 * the callback is running on no other thread. A removal made from inside a callback (by
 * idsdk_remove_event_callback or idsdk_deinit) waits for the calls of the callbacks it removes on
 * other threads, except those that are themselves inside such a removal: two runs on two threads
 * that remove each other, or one callback running twice that removes itself in each run, never
 * wait for each other, and each may still be running when the other's removal returns.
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

/* Largest token the SDK hands out, in bytes with its terminator: the module writes at most 4095
   characters, each at most 4 bytes of UTF-8. */
#define IDSDK_MAX_TOKEN_BYTES 16381
/* Largest session address the SDK hands out, in bytes with its terminator (2047 characters). */
#define IDSDK_MAX_SESSION_URI_BYTES 8189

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

/* A caller-owned buffer for a token or the session address: length bytes at buffer. */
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

/* Caller-owned text slots that the client plug-in module fills with what it knows of the user, each
   a (pointer, length in bytes) pair; unset slots are left alone. The SDK checks that at least one
   slot is set and terminates every set slot within its length after the module wrote it; it never
   reads or writes `reserved`. */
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

/* Proxy settings, owned by the caller. host is a UTF-8 text in a buffer of hostLength bytes. The SDK
   reads host, hostLength and port; the four members between them belong to the client plug-in
   module (32 bytes on x86-64, so port lies at byte offset 48). */
typedef struct idsdk_proxy_info {
    char* host;
    int hostLength;
    void* moduleData[4];
    unsigned int port;
} idsdk_proxy_info;

/* Handle of the SDK's one product configuration: every successful idsdk_create_product_config
   answers the same handle. The configuration belongs to the SDK and is never freed by the caller;
   idsdk_init and idsdk_deinit forget it, so create it after idsdk_init. */
typedef struct idsdk_product_config_handle* idsdk_product_config;

/* An event callback: event type, status and the user data given when it was added. It runs on
   the thread on which the client plug-in module delivers the event (see "Callbacks"). */
typedef void (*idsdk_event_callback)(idsdk_event_type type, idsdk_status_code status, void* userData);

/* ---- Initialisation ---------------------------------------------------------------------- */

/* Brings the SDK up. Calls are counted: every call that answers 1000 needs one idsdk_deinit. The
   first call reads the configuration and loads and initialises the client plug-in module; calls on
   other threads meanwhile wait for it. Answers:
     1000  initialised (or counted once more)
     3005  no client plug-in module can be loaded; no later call of the process tries again
     3025  the process is restricted
     3004  the module failed while initialising (the count is left as it was), or the call was made
           from inside a callback or call while the last idsdk_deinit (or
           IdServicesMgr::Uninitialize) is taking the SDK down, or from inside the module's own
           initialisation */
IDSDK_API int idsdk_init(void);

/* Undoes one successful idsdk_init (or IdServicesMgr::Initialize). Every call forgets the
   registered callbacks and the product configuration. The call that brings the count to 0 stops
   new calls (they answer 2000), waits for the calls and callbacks running on other threads, then
   uninitialises the module; from inside a callback or call it does not wait and the SDK goes down
   when the running calls are over. Answers 1000 (also when the SDK was not initialised); 3004 when
   taking the SDK down failed. */
IDSDK_API int idsdk_deinit(void);

/* which: IDSDK_BOOL_*. IDSDK_BOOL_INITIALIZED answers whether the SDK is initialised; the others
   answer the module's view, false before initialisation; other values of which give false. */
IDSDK_API bool idsdk_get_boolean(int which);

/* ---- Product configuration --------------------------------------------------------------- */

/* Creates (or refills) the SDK's one product configuration with the OAuth2 client id and token
   scope and answers its handle; null when the SDK is not initialised. A null text leaves its
   field unchanged. The configuration and its handle belong to the SDK: idsdk_init and every
   idsdk_deinit forget it, so create it again after each. */
IDSDK_API idsdk_product_config idsdk_create_product_config(const char* clientId, const char* scope);

/* Set one text of the configuration. Nothing happens for a null text, a handle that is not the
   SDK's, a configuration not created since the last idsdk_init, or when not initialised. The text
   is copied; setters may run on several threads at once. */
IDSDK_API void idsdk_set_product_line_name(idsdk_product_config config, const char* text);
IDSDK_API void idsdk_set_product_release_id(idsdk_product_config config, const char* text);
IDSDK_API void idsdk_set_product_build_id(idsdk_product_config config, const char* text);

/* Hands the configuration (a copy taken at the call) to the module for the given server. Answers:
     3004  config is not the SDK's handle (null included; checked first)
     2000  not initialised
     3004  no configuration created since the SDK was last brought up
     3005  no module client
     else  the module's answer unchanged */
IDSDK_API int idsdk_set_product_config(int server, idsdk_product_config config);

/* ---- Host application --------------------------------------------------------------------- */

/* Tells the module the host's window. 3018 for 0 (checked first); 2000 when not initialised;
   else 1000. */
IDSDK_API int idsdk_set_host(long window);
/* Tells the module the host's process id. 3020 below 1 (checked first); 2000 when not
   initialised; else 1000. */
IDSDK_API int idsdk_set_process_id(int pid);

/* ---- Sign-in ------------------------------------------------------------------------------ */

/* Each: 2000 when not initialised; 3005 without the module's client; else the module's answer,
   mapped. flags and server are passed to the module unchanged; their meaning is the module's. */
IDSDK_API int idsdk_login(void);
IDSDK_API int idsdk_logout(idsdk_logout_flags flags);
IDSDK_API int idsdk_set_server(int server);
/* The module's value itself; -1 when not initialised, 0 without the module's client. */
IDSDK_API int idsdk_get_server(void);
IDSDK_API int idsdk_get_environment(void);

/* ---- Tokens ------------------------------------------------------------------------------- */

/* Copy the OAuth2 access token (idsdk_get_token_blocking waits for the module to obtain one, once
   out passed its checks) or the id token into out, as described under "Texts and buffers".
   Answers:
     3004  out is null or its buffer is null (checked first)
     3017  out's length is not above 0 (checked first); nothing written
     2000  not initialised
     3071  the module does not offer the id token (idsdk_get_id_token only)
     3004  the text the module left in its token buffer is no valid text; nothing written
     3017  that text and its terminator do not fit (a buffer of IDSDK_MAX_TOKEN_BYTES always fits);
           nothing written
     else  the module's answer, mapped, with that text copied out: the token with an answer of
           1000 or more; with an answer below 1000 (3004) whatever text the module left, which
           may be empty; 3005 without the module's client, with an empty text
   Whatever the module answered, its text is copied out when it fits and refused with 3017 when it
   does not. */
IDSDK_API int idsdk_get_token(idsdk_string_buffer* out);
IDSDK_API int idsdk_get_token_blocking(idsdk_string_buffer* out);
IDSDK_API int idsdk_get_id_token(idsdk_string_buffer* out);

/* Asks the module to refresh the token. 2000 when not initialised; 3005 without the module's
   client; else the module's answer unchanged. */
IDSDK_API int idsdk_refresh_token(void);

/* ---- User, profile and session ------------------------------------------------------------ */

/* The module fills the set slots of info (see idsdk_user_info). 3004 when info is null or no slot
   is set (checked first); 2000 when not initialised; 3004 without the module's client; else the
   module's answer, mapped. Every set slot is terminated within its length afterwards. */
IDSDK_API int idsdk_get_user_info(idsdk_user_info* info);

/* The module writes the profile into info->buffer and may change info->length (for instance to
   the length it needs). 3064 when info is null (checked first); 2000 when not initialised; 3005
   without the module's client; else the module's answer unchanged. A set buffer is terminated
   within the length the caller gave. */
IDSDK_API int idsdk_get_profile_info(idsdk_profile_info* info);

/* Copies the module's session address for the given address (UTF-8) into out. flag is passed to
   the module unchanged; its meaning is the module's. Answers:
     3004  address or out is null or out is not set (checked first)
     2000  not initialised
     3004  the module answered below 1000, the address is no valid UTF-8 text, or no module client
     3017  out is too small (a buffer of IDSDK_MAX_SESSION_URI_BYTES always fits); nothing written
     1000  copied out
     else  the module's other answer of 1000 or more, passed on; nothing written */
IDSDK_API int idsdk_get_session_uri(const char* address, bool flag, idsdk_string_buffer* out);

/* ---- Proxy settings ----------------------------------------------------------------------- */

/* Asks the module whether it holds proxy settings for the address (null or "" for none) and port.
   3052 when address is not empty and port is 0 or above 65535 (checked first); 2000 when not
   initialised; 3005 without the module's client; else the module's answer, mapped (what a success
   code says about the settings is the module's). */
IDSDK_API int idsdk_has_proxy_info(const char* address, unsigned int port);
/* The module fills info (host and hostLength are the caller's buffer; the host is terminated
   within hostLength afterwards). 3047 when info is null; 3052 when address is not empty and port
   is 0 or above 65535 (both checked first); 2000 when not initialised; 3005 without the module's
   client; else the module's answer, mapped. */
IDSDK_API int idsdk_get_proxy_info(idsdk_proxy_info* info, const char* address, unsigned int port);
/* Hands proxy settings to the module, which copies them. 3047 when info is null; 3050 when the
   host is null, empty or hostLength is not above 0; 3052 when port is 0 or above 65535 (all checked
   first); 2000 when not initialised; 3005 without the module's client; else the module's answer,
   mapped. */
IDSDK_API int idsdk_set_proxy_info(const idsdk_proxy_info* info);
/* 2000 when not initialised; 3005 without the module's client; else the module's answer, mapped. */
IDSDK_API int idsdk_clear_proxy_info(void);

/* ---- Events ------------------------------------------------------------------------------- */

/* Registers callback with userData (see "Callbacks"). A callback is stored once, with the user
   data of its latest registration; a null callback registers nothing. The SDK keeps userData, never
   reads it, and hands it to the callback. Answers 1000, or 2000 when not initialised. */
IDSDK_API int idsdk_add_event_callback(idsdk_event_callback callback, void* userData);
/* Removes callback and waits until it is running on no other thread (from inside a callback, on
   no other thread outside a removal; see "Callbacks"); removing a callback that is not registered
   does nothing. Answers 1000, or 2000 when not initialised; the
   callback is removed and waited for whatever the answer. */
IDSDK_API int idsdk_remove_event_callback(idsdk_event_callback callback);
/* Lets the module deliver its pending events to the callbacks, on this thread. 2000 when not
   initialised; 3005 without the module's client; else the module's answer unchanged. */
IDSDK_API int idsdk_dispatch_events(void);

/* ---- Sign-in helper processes and versions ------------------------------------------------ */

/* Ends every sign-in helper process within timeoutMs milliseconds. 1000 when they were ended,
   3080 when not (or no module), 2000 when not initialised. */
IDSDK_API int idsdk_quit_server_process(int timeoutMs);
/* Copies the newest installed sign-in helper version (empty when none) and this SDK's version
   into the set pairs of versions; texts that do not fit are cut, always terminated. Needs no
   initialisation. Answers 1000 (also for a null versions), 3041 when neither pair is set, 3004
   when the copy failed. */
IDSDK_API int idsdk_get_versions(idsdk_versions* versions);

#ifdef __cplusplus
}
#endif

#endif /* QVX_IDENTITY_SDK_IDSDK_H */
