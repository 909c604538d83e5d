// The one check that the element's error tests share.
#pragma once

#include <gst/gst.h>
#include <gtest/gtest.h>

// The bus holds an error message of the given domain and code.
inline void ExpectErrorOnTheBus(GstBus* bus, GQuark domain, gint code) {
    GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    ASSERT_NE(error, nullptr) << "no error on the bus";
    GError* cause = nullptr;
    gst_message_parse_error(error, &cause, nullptr);
    EXPECT_TRUE(g_error_matches(cause, domain, code)) << cause->message;
    g_error_free(cause);
    gst_message_unref(error);
}
