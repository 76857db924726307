/* The C interface's header compiled as plain C (C99 and C11, warnings as errors): its types and
   constants are usable from C, its record layouts are the ones the header states, and the calls
   that need no initialisation answer as documented. Exits 0 when every check holds. */
#include "QvxIdentitySDK/idsdk.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

/* Counts failed checks instead of stopping at the first, so one run reports every broken promise;
   main turns the count into the exit status. */
static int g_failures = 0;

/* Prints the file, the line and the text of the failed expression to stderr, then counts it. The
   do/while (0) wrapper makes the macro a single statement, so it also works after an unbraced if. */
#define CHECK(condition)                                                            \
    do {                                                                            \
        if (!(condition)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++g_failures;                                                           \
        }                                                                           \
    } while (0)

/* Ignores its arguments. It is only assigned to an idsdk_event_callback below, so a callback
   signature in the header that C cannot use fails to compile. */
static void OnEvent(idsdk_event_type type, idsdk_status_code status, void* userData) {
    (void)type;
    (void)status;
    (void)userData;
}

int main(void) {
    char token[IDSDK_MAX_TOKEN_BYTES];
    char session[IDSDK_MAX_SESSION_URI_BYTES];
    char sdkVersion[32];
    idsdk_string_buffer out;
    idsdk_versions versions;
    idsdk_user_info user;
    idsdk_profile_info profile;
    idsdk_proxy_info proxy;
    idsdk_event_callback callback = OnEvent;
    idsdk_logout_flags flags = IDSDK_LOGOUT_NONE;

    CHECK(sizeof(idsdk_status_code) == 4);
    CHECK(sizeof(idsdk_event_type) == 4);
    CHECK(sizeof(idsdk_logout_flags) == 4);
    CHECK(offsetof(idsdk_proxy_info, port) == 48);
    CHECK(IDSDK_SUCCESS == 1000 && IDSDK_NOT_INITIALIZED == 2000 && IDSDK_FAILED == 3004);
    /* 4095 characters of up to four UTF-8 bytes each, plus a terminator, make 16381 bytes. The
       session limit works out to 2047 * 4 + 1 = 8189. */
    CHECK(IDSDK_MAX_TOKEN_BYTES == 4095 * 4 + 1);
    CHECK(IDSDK_MAX_SESSION_URI_BYTES == 2047 * 4 + 1);

    /* Before idsdk_init. */
    CHECK(!idsdk_get_boolean(IDSDK_BOOL_INITIALIZED));
    /* With a buffer of the full size, the missing initialisation is the only reason left to refuse
       the call. */
    out.buffer = token;
    out.length = (int)sizeof token;
    CHECK(idsdk_get_token(&out) == IDSDK_NOT_INITIALIZED);
    /* A null record is refused with IDSDK_FAILED before initialisation is looked at. */
    CHECK(idsdk_get_token(NULL) == IDSDK_FAILED);
    out.buffer = session;
    out.length = (int)sizeof session;
    CHECK(idsdk_get_session_uri("https://address", false, &out) == IDSDK_NOT_INITIALIZED);
    CHECK(idsdk_logout(flags) == IDSDK_NOT_INITIALIZED);
    CHECK(idsdk_add_event_callback(callback, NULL) == IDSDK_NOT_INITIALIZED);
    CHECK(idsdk_remove_event_callback(callback) == IDSDK_NOT_INITIALIZED);
    CHECK(idsdk_create_product_config("client", "scope") == NULL);
    /* This call returns nothing; what is checked is that a null handle is accepted before init
       without a crash. */
    idsdk_set_product_line_name(NULL, "line");
    CHECK(idsdk_get_server() == -1);
    CHECK(idsdk_set_host(0) == IDSDK_INVALID_HOST);

    /* A zeroed user record names no slot, so it fails as an argument rather than as not
       initialised. */
    memset(&user, 0, sizeof user);
    CHECK(idsdk_get_user_info(&user) == IDSDK_FAILED);
    /* An empty profile record still gets as far as the initialisation check; only a null record
       has its own code. */
    profile.buffer = NULL;
    profile.length = 0;
    CHECK(idsdk_get_profile_info(&profile) == IDSDK_NOT_INITIALIZED);
    CHECK(idsdk_get_profile_info(NULL) == IDSDK_NULL_PROFILE_INFO);
    memset(&proxy, 0, sizeof proxy);
    CHECK(idsdk_set_proxy_info(&proxy) == IDSDK_EMPTY_PROXY_HOST);

    /* With neither version pair set, the call is refused. Filling only the SDK pair is enough, and
       it needs no idsdk_init. */
    memset(&versions, 0, sizeof versions);
    CHECK(idsdk_get_versions(&versions) == IDSDK_INVALID_VERSIONS_ARGUMENT);
    versions.sdkVersion = sdkVersion;
    versions.sdkVersionLength = (int)sizeof sdkVersion;
    CHECK(idsdk_get_versions(&versions) == IDSDK_SUCCESS);
    CHECK(strlen(sdkVersion) > 0 && strlen(sdkVersion) < sizeof sdkVersion);
    /* idsdk_deinit answers IDSDK_SUCCESS even without a prior init. */
    CHECK(idsdk_deinit() == IDSDK_SUCCESS);

    return g_failures == 0 ? 0 : 1;
}
