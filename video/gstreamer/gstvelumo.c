/**
 * SECTION:element-velumo
 * @title: velumo
 *
 * Retouches portraits in raw video, frame by frame: smooths skin while
 * keeping edges, sharpens slightly, whitens through a tone curve and keeps
 * the effect to skin-coloured areas. The bytes of every frame are those of
 * the Velumo library on the same picture. Packed 3- and 4-byte RGB formats
 * are taken as they come; the fourth byte (alpha or padding) passes through
 * unchanged. Every property may change while playing and applies from the
 * next frame on.
 *
 * ## Example launch line
 * |[
 * gst-launch-1.0 v4l2src ! videoconvert ! velumo smooth-level=6 ! videoconvert ! autovideosink
 * ]|
 */
#include "gstvelumo.h"

#include "gstvelumo_core.h"

#include <string.h>

GST_DEBUG_CATEGORY_STATIC (gst_velumo_debug);
#define GST_CAT_DEFAULT gst_velumo_debug

enum
{
  PROP_0,
  PROP_SMOOTH_LEVEL,
  PROP_WHITEN_LEVEL,
  PROP_WHITEN_METHOD,
  PROP_THREADS,
  N_PROPERTIES
};

struct _GstVelumo
{
  GstVideoFilter parent;

  /* The property values, indexed by property id, under the object lock:
   * each frame reads them once. */
  gint settings[N_PROPERTIES];
  /* Of the negotiated format, set before the first frame. */
  GstVelumoLayout layout;
};

G_STATIC_ASSERT ((int) GST_VELUMO_WHITEN_LOG == (int) WhitenLogCurve);
G_STATIC_ASSERT ((int) GST_VELUMO_WHITEN_BALANCE == (int) WhitenColourBalance);

static GParamSpec *properties[N_PROPERTIES];

#define VELUMO_CAPS GST_VIDEO_CAPS_MAKE ("{ BGR, RGB, BGRx, BGRA, RGBx, RGBA }")

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS (VELUMO_CAPS));
static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS (VELUMO_CAPS));

#define gst_velumo_parent_class parent_class
G_DEFINE_TYPE (GstVelumo, gst_velumo, GST_TYPE_VIDEO_FILTER)
GST_ELEMENT_REGISTER_DEFINE (velumo, "velumo", GST_RANK_NONE, GST_TYPE_VELUMO)

GType
gst_velumo_whiten_method_get_type (void)
{
  static GType type = 0;
  static const GEnumValue methods[] = {
    {GST_VELUMO_WHITEN_LOG, "Through a logarithmic curve", "log"},
    {GST_VELUMO_WHITEN_BALANCE, "Through a colour-balance curve", "balance"},
    {0, NULL, NULL}
  };

  if (g_once_init_enter (&type)) {
    g_once_init_leave (&type,
        g_enum_register_static ("GstVelumoWhitenMethod", methods));
  }
  return type;
}

/* Every property is an int or an enum. */
static gint
setting_of_value (const GValue * value)
{
  return G_VALUE_HOLDS_ENUM (value) ? g_value_get_enum (value) :
      g_value_get_int (value);
}

/* Setting a property to the value it has changes nothing and tells no one. */
static void
gst_velumo_set_property (GObject * object, guint prop_id,
    const GValue * value, GParamSpec * pspec)
{
  GstVelumo *self = GST_VELUMO (object);
  gint setting;
  gboolean changed;

  if (prop_id == PROP_0 || prop_id >= N_PROPERTIES) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
    return;
  }
  setting = setting_of_value (value);
  GST_OBJECT_LOCK (self);
  changed = self->settings[prop_id] != setting;
  self->settings[prop_id] = setting;
  GST_OBJECT_UNLOCK (self);
  if (changed) {
    GST_DEBUG_OBJECT (self, "%s is now %d", pspec->name, setting);
    g_object_notify_by_pspec (object, pspec);
  }
}

static void
gst_velumo_get_property (GObject * object, guint prop_id, GValue * value,
    GParamSpec * pspec)
{
  GstVelumo *self = GST_VELUMO (object);
  gint setting;

  if (prop_id == PROP_0 || prop_id >= N_PROPERTIES) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
    return;
  }
  GST_OBJECT_LOCK (self);
  setting = self->settings[prop_id];
  GST_OBJECT_UNLOCK (self);
  if (G_VALUE_HOLDS_ENUM (value))
    g_value_set_enum (value, setting);
  else
    g_value_set_int (value, setting);
}

/* Levels under a controller follow the stream time of each frame. Only a
 * time segment carries stream time: a file source straight into caps gives
 * a byte segment. */
static void
gst_velumo_before_transform (GstBaseTransform * trans, GstBuffer * buffer)
{
  GstClockTime stream_time;

  if (trans->segment.format != GST_FORMAT_TIME)
    return;
  stream_time = gst_segment_to_stream_time (&trans->segment, GST_FORMAT_TIME,
      GST_BUFFER_TIMESTAMP (buffer));
  if (GST_CLOCK_TIME_IS_VALID (stream_time))
    gst_object_sync_values (GST_OBJECT (trans), stream_time);
}

static GstVelumoLayout
layout_of_format (GstVideoFormat format)
{
  switch (format) {
    case GST_VIDEO_FORMAT_BGR:
      return GST_VELUMO_LAYOUT_BGR;
    case GST_VIDEO_FORMAT_RGB:
      return GST_VELUMO_LAYOUT_RGB;
    case GST_VIDEO_FORMAT_BGRx:
    case GST_VIDEO_FORMAT_BGRA:
      return GST_VELUMO_LAYOUT_BGRX;
    default:                   /* RGBx and RGBA, the last formats of the caps */
      return GST_VELUMO_LAYOUT_RGBX;
  }
}

static gboolean
gst_velumo_set_info (GstVideoFilter * filter, G_GNUC_UNUSED GstCaps * incaps,
    GstVideoInfo * in_info, G_GNUC_UNUSED GstCaps * outcaps,
    G_GNUC_UNUSED GstVideoInfo * out_info)
{
  GstVelumo *self = GST_VELUMO (filter);

  self->layout = layout_of_format (GST_VIDEO_INFO_FORMAT (in_info));
  GST_DEBUG_OBJECT (self, "retouching %s frames of %dx%d",
      GST_VIDEO_INFO_NAME (in_info), GST_VIDEO_INFO_WIDTH (in_info),
      GST_VIDEO_INFO_HEIGHT (in_info));
  return TRUE;
}

/* The library's record over a mapped frame: its one plane, with the stride
 * that the frame was mapped with. Refused when the mapped memory does not
 * hold every row of the frame, apart from each other: a wrong video meta
 * can describe rows that overlap or run past the buffer, and the library
 * reads whatever its records say. */
static Status
raster_of_frame (GstVelumo * self, GstVideoFrame * frame, Raster * raster)
{
  const GstMapInfo *map = &frame->map[0];
  guint8 *pixels = GST_VIDEO_FRAME_PLANE_DATA (frame, 0);
  const gsize skipped = (gsize) (pixels - map->data);

  if (skipped > map->size)
    return StatusOutOfRange;
  return gst_velumo_core_raster (pixels, map->size - skipped,
      GST_VIDEO_FRAME_WIDTH (frame), GST_VIDEO_FRAME_HEIGHT (frame),
      GST_VIDEO_FRAME_PLANE_STRIDE (frame, 0), self->layout, raster);
}

static void
post_refusal (GstVelumo * self, Status status, const Raster * frame)
{
  if (status == StatusOutOfMemory) {
    GST_ELEMENT_ERROR (self, RESOURCE, FAILED,
        ("Not enough memory to retouch a frame of %dx%d pixels.",
            frame->width, frame->height), ("velumo: %s", StatusText (status)));
  } else {
    GST_ELEMENT_ERROR (self, STREAM, FORMAT,
        ("A frame of %dx%d pixels with rows %d bytes apart cannot be retouched.",
            frame->width, frame->height, frame->stride),
        ("velumo: %s", StatusText (status)));
  }
}

static GstFlowReturn
gst_velumo_transform_frame (GstVideoFilter * filter, GstVideoFrame * in_frame,
    GstVideoFrame * out_frame)
{
  GstVelumo *self = GST_VELUMO (filter);
  gint settings[N_PROPERTIES];
  Raster source, destination;
  Status status;

  if (raster_of_frame (self, in_frame, &source) != StatusOk
      || raster_of_frame (self, out_frame, &destination) != StatusOk) {
    GST_ELEMENT_ERROR (self, STREAM, FORMAT,
        ("A frame of %dx%d pixels whose buffer does not hold its rows.",
            GST_VIDEO_FRAME_WIDTH (in_frame), GST_VIDEO_FRAME_HEIGHT (in_frame)),
        ("rows %d and %d bytes apart", GST_VIDEO_FRAME_PLANE_STRIDE (in_frame,
                0), GST_VIDEO_FRAME_PLANE_STRIDE (out_frame, 0)));
    return GST_FLOW_ERROR;
  }
  GST_OBJECT_LOCK (self);
  memcpy (settings, self->settings, sizeof settings);
  GST_OBJECT_UNLOCK (self);
  status = gst_velumo_core_retouch (&source, &destination, self->layout,
      settings[PROP_SMOOTH_LEVEL], settings[PROP_WHITEN_METHOD],
      settings[PROP_WHITEN_LEVEL], settings[PROP_THREADS]);
  if (status == StatusOk)
    return GST_FLOW_OK;
  post_refusal (self, status, &source);
  return GST_FLOW_ERROR;
}

/* GstVideoFilter passes an output buffer on unwritten when a buffer cannot
 * be mapped as a frame of the caps (it is too short, or its video meta puts
 * a plane outside it). Here that is an error, and nothing is pushed. */
static GstFlowReturn
gst_velumo_transform (GstBaseTransform * trans, GstBuffer * inbuf,
    GstBuffer * outbuf)
{
  GstVideoFilter *filter = GST_VIDEO_FILTER (trans);
  GstVideoFrame in_frame, out_frame;
  GstFlowReturn flow;

  if (!filter->negotiated) {
    GST_ELEMENT_ERROR (trans, CORE, NEGOTIATION, (NULL),
        ("a frame came before its caps"));
    return GST_FLOW_NOT_NEGOTIATED;
  }
  if (!gst_video_frame_map (&in_frame, &filter->in_info, inbuf,
          GST_MAP_READ | GST_VIDEO_FRAME_MAP_FLAG_NO_REF))
    goto unmappable;
  if (!gst_video_frame_map (&out_frame, &filter->out_info, outbuf,
          GST_MAP_WRITE | GST_VIDEO_FRAME_MAP_FLAG_NO_REF)) {
    gst_video_frame_unmap (&in_frame);
    goto unmappable;
  }
  flow = gst_velumo_transform_frame (filter, &in_frame, &out_frame);
  gst_video_frame_unmap (&out_frame);
  gst_video_frame_unmap (&in_frame);
  return flow;

unmappable:
  GST_ELEMENT_ERROR (trans, STREAM, FORMAT,
      ("A buffer of %" G_GSIZE_FORMAT " bytes does not hold a %dx%d %s frame.",
          gst_buffer_get_size (inbuf), GST_VIDEO_INFO_WIDTH (&filter->in_info),
          GST_VIDEO_INFO_HEIGHT (&filter->in_info),
          GST_VIDEO_INFO_NAME (&filter->in_info)),
      ("the buffer or its video meta cannot be mapped as a frame of the caps"));
  return GST_FLOW_ERROR;
}

static GParamSpec *
level_property (const gchar * name, const gchar * blurb, gint default_level)
{
  return g_param_spec_int (name, name, blurb, LevelMin, LevelMax,
      default_level, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
      G_PARAM_EXPLICIT_NOTIFY | GST_PARAM_MUTABLE_PLAYING |
      GST_PARAM_CONTROLLABLE);
}

static void
gst_velumo_class_init (GstVelumoClass * klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  GstBaseTransformClass *transform_class = GST_BASE_TRANSFORM_CLASS (klass);
  GstVideoFilterClass *filter_class = GST_VIDEO_FILTER_CLASS (klass);

  GST_DEBUG_CATEGORY_INIT (gst_velumo_debug, "velumo", 0,
      "portrait retouching");

  gobject_class->set_property = gst_velumo_set_property;
  gobject_class->get_property = gst_velumo_get_property;

  properties[PROP_SMOOTH_LEVEL] = level_property ("smooth-level",
      "How strongly skin is smoothed", LevelDefaultSmooth);
  properties[PROP_WHITEN_LEVEL] = level_property ("whiten-level",
      "How strongly the picture is whitened", LevelDefaultWhiten);
  properties[PROP_WHITEN_METHOD] = g_param_spec_enum ("whiten-method",
      "whiten-method", "The curve that whitens",
      GST_TYPE_VELUMO_WHITEN_METHOD, GST_VELUMO_WHITEN_LOG,
      G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | G_PARAM_EXPLICIT_NOTIFY |
      GST_PARAM_MUTABLE_PLAYING);
  properties[PROP_THREADS] = g_param_spec_int ("threads", "threads",
      "Threads per frame, this one included; 0: every core the process may "
      "use, or VELUMO_THREADS when the environment sets it",
      0, gst_velumo_core_max_threads (), 0,
      G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | G_PARAM_EXPLICIT_NOTIFY |
      GST_PARAM_MUTABLE_PLAYING);
  g_object_class_install_properties (gobject_class, N_PROPERTIES, properties);
  gst_type_mark_as_plugin_api (GST_TYPE_VELUMO_WHITEN_METHOD, 0);

  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_static_pad_template (element_class, &src_template);
  gst_element_class_set_static_metadata (element_class, "Portrait retouch",
      "Filter/Effect/Video",
      "Smooths and whitens skin in portraits, keeping edges",
      "The Tessivane developers <developers@tessivane.invalid>");

  transform_class->before_transform =
      GST_DEBUG_FUNCPTR (gst_velumo_before_transform);
  transform_class->transform = GST_DEBUG_FUNCPTR (gst_velumo_transform);
  filter_class->set_info = GST_DEBUG_FUNCPTR (gst_velumo_set_info);
  /* Called by gst_velumo_transform alone; set, so that GstVideoFilter
   * gives the element an output buffer of its own. */
  filter_class->transform_frame =
      GST_DEBUG_FUNCPTR (gst_velumo_transform_frame);
}

static void
gst_velumo_init (GstVelumo * self)
{
  guint prop_id;

  for (prop_id = PROP_SMOOTH_LEVEL; prop_id < N_PROPERTIES; prop_id++) {
    GValue value = G_VALUE_INIT;

    g_value_init (&value, properties[prop_id]->value_type);
    g_param_value_set_default (properties[prop_id], &value);
    self->settings[prop_id] = setting_of_value (&value);
    g_value_unset (&value);
  }
}

static gboolean
plugin_init (GstPlugin * plugin)
{
  return GST_ELEMENT_REGISTER (velumo, plugin);
}

GST_PLUGIN_DEFINE (GST_VERSION_MAJOR, GST_VERSION_MINOR, velumo,
    "Portrait retouching of raw video", plugin_init, VERSION, "BSD",
    "Tessivane", "https://tessivane.invalid/")
