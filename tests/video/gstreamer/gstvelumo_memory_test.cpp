// The element's code linked into this program beside the core, whose
// allocations on this thread the test can make fail: running out of
// memory on a frame is an error on the bus, never a crash nor a frame
// passed on. No plug-in is loaded, so the element registered here is the
// only velumo.
#include "bus_error.h"
#include "gstvelumo.h"
#include "operations.h"

#include <gst/check/gstharness.h>
#include <gtest/gtest.h>

namespace {

bool NoMemory(std::size_t) { return false; }

TEST(GStreamerElementMemory, NoMemoryForAFrameIsAnErrorOnTheBus) {
    gst_init(nullptr, nullptr);
    ASSERT_TRUE(GST_ELEMENT_REGISTER(velumo, nullptr));
    GstHarness* harness = gst_harness_new("velumo");
    // On this thread alone, where the allocations fail.
    g_object_set(harness->element, "threads", 1, nullptr);
    gst_harness_set_src_caps_str(harness,
                                 "video/x-raw,format=BGRx,width=320,height=240,framerate=30/1");
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(harness->element, bus);

    GstBuffer* frame = gst_buffer_new_allocate(nullptr, 320 * 240 * 4, nullptr);
    gst_buffer_memset(frame, 0, 0x80, 320 * 240 * 4);
    velumo::SetAllocationHook(NoMemory);
    const GstFlowReturn flow = gst_harness_push(harness, frame);
    velumo::SetAllocationHook(nullptr);
    EXPECT_EQ(flow, GST_FLOW_ERROR);
    EXPECT_EQ(gst_harness_try_pull(harness), nullptr);
    ExpectErrorOnTheBus(bus, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_FAILED);

    EXPECT_EQ(gst_element_set_state(harness->element, GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
    gst_element_set_bus(harness->element, nullptr);
    gst_object_unref(bus);
    gst_harness_teardown(harness);
}

}  // namespace
