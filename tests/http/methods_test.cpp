/*
 * Checks that knownMethod turns an absent or out-of-range Method into Get and keeps every listed
 * one, and that methodVerb gives each its upper-case verb.
 */
#include "http/methods.h"

#include <gtest/gtest.h>

using namespace kestrune::http;

TEST(Methods, VerbsAndWhatIsNotInTheTable) {
    struct Case {
        std::optional<Method> method;
        Method known;
        const char* verb;
    };
    const Case cases[] = {
        {std::nullopt, Method::Get, "GET"},
        {Method::Get, Method::Get, "GET"},
        {Method::Post, Method::Post, "POST"},
        {Method::Head, Method::Head, "HEAD"},
        {Method::Put, Method::Put, "PUT"},
        {Method::Options, Method::Options, "OPTIONS"},
        {Method::Delete, Method::Delete, "DELETE"},
        {Method::Trace, Method::Trace, "TRACE"},
        {Method::Connect, Method::Connect, "CONNECT"},
        {static_cast<Method>(8), Method::Get, "GET"},
        {static_cast<Method>(-1), Method::Get, "GET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        EXPECT_EQ(knownMethod(c.method), c.known);
        // value_or(Get) lets the absent case reach methodVerb, which takes a Method; out-of-range
        // 8 and -1 still print GET.
        EXPECT_EQ(methodVerb(c.method.value_or(Method::Get)), c.verb);
    }
}
