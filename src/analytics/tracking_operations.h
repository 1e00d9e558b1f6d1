/*
 * An X-macro list of the fifteen tracking operations, each entry passing the operation name, its
 * parenthesised parameter list and its parenthesised argument list to the macro X. Because the
 * parameter list keeps its parentheses, "name parameters" expands to a complete signature. The
 * argument list expands to a forwarding call, which the wrapper's definitions use. Adding or
 * reordering an entry changes every class that expands the list at once. The event and context
 * types named in the entries must be visible wherever the list is expanded.
 */
#pragma once
// The tracking operations of the usage tracker, in the interface's slot order, written once
// for every class that declares them and for the wrapper's guarded calls. Each entry is
// X(name, parameter list, argument list).
#define MV_TRACKING_OPERATIONS(X)                                                                                    \
    X(trackActivity, (const MvContextProperties& context), (context))                                                \
    X(trackLaunch, (const MvContextProperties& context), (context))                                                  \
    X(trackLogin, (const MvUser& user, bool success, const std::string& reason, const MvContextProperties& context), \
      (user, success, reason, context))                                                                              \
    X(trackClick, (const MvEventClick& event, const MvContextProperties& context), (event, context))                 \
    X(trackView, (const MvEventView& event, const MvContextProperties& context), (event, context))                   \
    X(trackCashier, (const MvEventCashier& event, const MvContextProperties& context), (event, context))             \
    X(trackShare, (const MvEventShare& event, const MvContextProperties& context), (event, context))                 \
    X(trackTask, (const MvEventTask& event, const MvContextProperties& context), (event, context))                   \
    X(trackFile, (const MvEventFile& event, const MvContextProperties& context), (event, context))                   \
    X(trackOrder, (const MvEventOrder& event, const MvContextProperties& context), (event, context))                 \
    X(trackPayment, (const MvEventPayment& event, const MvContextProperties& context), (event, context))             \
    X(trackUninstall, (const std::string& reason, const MvContextProperties& context), (reason, context))            \
    X(trackCrash, (const std::string& reason), (reason))                                                             \
    X(trackUpdate, (const MvEventUpdate& event, const MvContextProperties& context), (event, context))               \
    X(trackAppOpenNotification, (const MvAppOpenNotification* event, const MvContextProperties& context),            \
      (event, context))

// Declarations made from the list.
#define MV_DECLARE_TRACKING_OPERATION(name, parameters, arguments) virtual void name parameters = 0;
// Expanded inside a class whose base expanded MV_DECLARE_TRACKING_OPERATION. Each entry then
// becomes a non-virtual-keyword override, and the compiler rejects any signature that drifts from
// the base declaration.
#define MV_OVERRIDE_TRACKING_OPERATION(name, parameters, arguments) void name parameters override;
