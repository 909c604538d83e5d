/**
 * SECTION:element-velumo
 * @title: velumo
 *
 * Retouches portraits in raw video, frame by frame: smooths skin while
 * keeping edges, sharpens slightly, whitens through a tone curve and keeps
 * the effect to skin-coloured areas. The bytes of every frame are those of
 * the Velumo library on the same picture. Packed 3- and 4-byte RGB formats
 * are taken as they come; the fourth byte (alpha or padding) passes through
 * unchanged. The YUV formats of cameras and video files (I420, YV12, NV12,
 * YUY2, UYVY) are converted to B,G,R with the frame's colour matrix and
 * range, retouched, and converted back into the same format. Every property
 * may change while playing and applies from the next frame on.
 *
 * With face-aware=true the retouch is kept to the faces: the frame (a YUV
 * one converted to B,G,R as above) is searched for upright frontal faces
 * every face-interval frames on a copy with a 640-pixel long side, in step
 * with the frames, so that a file's result depends only on its frames and
 * the properties; behind a live source the search runs on a helper thread
 * instead, and no frame waits for it. Between searches the faces' boxes glide smoothly to the newest search's, and a
 * face that is no longer found is held for 15 frames, then faded out over
 * 15. Outside the region around the faces the frame keeps its own bytes.
 * A search that finds no face is logged ("no face found"). A YUV frame is
 * mixed in B,G,R and converted back; with no face known it passes
 * unchanged.
 *
 * ## Example launch line
 * |[
 * gst-launch-1.0 v4l2src ! video/x-raw,format=YUY2 ! velumo smooth-level=6 ! videoconvert ! autovideosink
 * ]|
 */
#include "gstvelumo.h"

#include "gstvelumo_core.h"

GST_DEBUG_CATEGORY_STATIC (gst_velumo_debug);
#define GST_CAT_DEFAULT gst_velumo_debug

enum
{
  PROP_0,
  PROP_SMOOTH_LEVEL,
  PROP_WHITEN_LEVEL,
  PROP_WHITEN_METHOD,
  PROP_THREADS,
  PROP_FACE_AWARE,
  PROP_FACE_INTERVAL,
  N_PROPERTIES
};

struct _GstVelumo
{
  GstVideoFilter parent;

  /* The property values, indexed by property id, under the object lock:
   * each frame reads them once. */
  gint settings[N_PROPERTIES];
  /* Of the negotiated format, set before the first frame: an RGB layout, or
   * a YUV format with its colorimetry. */
  gboolean yuv;
  GstVelumoLayout layout;
  GstVelumoYuvFormat yuv_format;
  GstVelumoMatrix matrix;
  gboolean full_range;
  /* The frames module's state for YUV streams, made with the first YUV
   * caps; used on the streaming thread alone. */
  GstVelumoYuvRetoucher *yuv_retoucher;
  /* The faces followed through the stream, made with the first face-aware
   * frame; used on the streaming thread alone, as is the flag that keeps
   * "no face found" to one line until faces come back. */
  GstVelumoFaces *faces;
  gboolean live;
  gboolean faces_seen;
};

G_STATIC_ASSERT ((int) GST_VELUMO_WHITEN_LOG == (int) WhitenLogCurve);
G_STATIC_ASSERT ((int) GST_VELUMO_WHITEN_BALANCE == (int) WhitenColourBalance);

static GParamSpec *properties[N_PROPERTIES];

#define VELUMO_CAPS GST_VIDEO_CAPS_MAKE \
    ("{ BGR, RGB, BGRx, BGRA, RGBx, RGBA, I420, YV12, NV12, YUY2, UYVY }")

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

/* Every property is an int, an enum or a boolean. */
static gint
setting_of_value (const GValue * value)
{
  if (G_VALUE_HOLDS_ENUM (value))
    return g_value_get_enum (value);
  if (G_VALUE_HOLDS_BOOLEAN (value))
    return g_value_get_boolean (value);
  return g_value_get_int (value);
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
  else if (G_VALUE_HOLDS_BOOLEAN (value))
    g_value_set_boolean (value, setting);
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

/* The RGB formats as the core's layouts; FALSE for the YUV ones. */
static gboolean
layout_of_format (GstVideoFormat format, GstVelumoLayout * layout)
{
  switch (format) {
    case GST_VIDEO_FORMAT_BGR:
      *layout = GST_VELUMO_LAYOUT_BGR;
      return TRUE;
    case GST_VIDEO_FORMAT_RGB:
      *layout = GST_VELUMO_LAYOUT_RGB;
      return TRUE;
    case GST_VIDEO_FORMAT_BGRx:
    case GST_VIDEO_FORMAT_BGRA:
      *layout = GST_VELUMO_LAYOUT_BGRX;
      return TRUE;
    case GST_VIDEO_FORMAT_RGBx:
    case GST_VIDEO_FORMAT_RGBA:
      *layout = GST_VELUMO_LAYOUT_RGBX;
      return TRUE;
    default:
      return FALSE;
  }
}

/* The YUV formats of the caps; YV12 is I420 with its planes swapped, which
 * the frame's components undo. */
static GstVelumoYuvFormat
yuv_format_of_format (GstVideoFormat format)
{
  switch (format) {
    case GST_VIDEO_FORMAT_NV12:
      return GST_VELUMO_YUV_NV12;
    case GST_VIDEO_FORMAT_YUY2:
      return GST_VELUMO_YUV_YUY2;
    case GST_VIDEO_FORMAT_UYVY:
      return GST_VELUMO_YUV_UYVY;
    default:                   /* I420 and YV12 */
      return GST_VELUMO_YUV_I420;
  }
}

/* FALSE for a matrix that is no conversion between Y,U,V and B,G,R (the
 * identity of RGB, or none named). */
static gboolean
matrix_of_colorimetry (const GstVideoColorimetry * colorimetry,
    GstVelumoMatrix * matrix)
{
  switch (colorimetry->matrix) {
    case GST_VIDEO_COLOR_MATRIX_BT601:
      *matrix = GST_VELUMO_MATRIX_BT601;
      return TRUE;
    case GST_VIDEO_COLOR_MATRIX_BT709:
      *matrix = GST_VELUMO_MATRIX_BT709;
      return TRUE;
    case GST_VIDEO_COLOR_MATRIX_BT2020:
      *matrix = GST_VELUMO_MATRIX_BT2020;
      return TRUE;
    case GST_VIDEO_COLOR_MATRIX_SMPTE240M:
      *matrix = GST_VELUMO_MATRIX_SMPTE240M;
      return TRUE;
    case GST_VIDEO_COLOR_MATRIX_FCC:
      *matrix = GST_VELUMO_MATRIX_FCC;
      return TRUE;
    default:
      return FALSE;
  }
}

static gboolean
gst_velumo_set_yuv_info (GstVelumo * self, const GstVideoInfo * info)
{
  gchar *colorimetry;

  if (!matrix_of_colorimetry (&info->colorimetry, &self->matrix)) {
    colorimetry = gst_video_colorimetry_to_string (&info->colorimetry);
    GST_ELEMENT_WARNING (self, STREAM, FORMAT,
        ("%s frames of colorimetry %s have no matrix between YUV and RGB.",
            GST_VIDEO_INFO_NAME (info), GST_STR_NULL (colorimetry)), (NULL));
    g_free (colorimetry);
    return FALSE;
  }
  if (self->yuv_retoucher == NULL)
    self->yuv_retoucher = gst_velumo_core_yuv_new ();
  if (self->yuv_retoucher == NULL) {
    GST_ELEMENT_ERROR (self, RESOURCE, FAILED,
        ("Not enough memory to convert YUV frames."), (NULL));
    return FALSE;
  }
  self->yuv_format = yuv_format_of_format (GST_VIDEO_INFO_FORMAT (info));
  /* Video is limited range unless the caps say otherwise. */
  self->full_range = info->colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
  return TRUE;
}

/* Whether the frames come from a live source, as upstream answers a
 * latency query; not live when it cannot say. */
static gboolean
upstream_is_live (GstVelumo * self)
{
  GstQuery *query = gst_query_new_latency ();
  gboolean live = FALSE;

  if (gst_pad_peer_query (GST_BASE_TRANSFORM_SINK_PAD (self), query))
    gst_query_parse_latency (query, &live, NULL, NULL);
  gst_query_unref (query);
  GST_DEBUG_OBJECT (self, "faces searched %s", live ? "on a helper thread" :
      "in step with the frames");
  return live;
}

static gboolean
gst_velumo_set_info (GstVideoFilter * filter, G_GNUC_UNUSED GstCaps * incaps,
    GstVideoInfo * in_info, G_GNUC_UNUSED GstCaps * outcaps,
    G_GNUC_UNUSED GstVideoInfo * out_info)
{
  GstVelumo *self = GST_VELUMO (filter);

  self->yuv = !layout_of_format (GST_VIDEO_INFO_FORMAT (in_info),
      &self->layout);
  if (self->yuv && !gst_velumo_set_yuv_info (self, in_info))
    return FALSE;
  /* Boxes of frames of another size mean nothing in these. */
  if (self->faces != NULL)
    gst_velumo_core_faces_reset (self->faces);
  self->faces_seen = FALSE;
  self->live = upstream_is_live (self);
  GST_DEBUG_OBJECT (self, "retouching %s frames of %dx%d",
      GST_VIDEO_INFO_NAME (in_info), GST_VIDEO_INFO_WIDTH (in_info),
      GST_VIDEO_INFO_HEIGHT (in_info));
  return TRUE;
}

/* The library's record over a mapped RGB frame: its one plane, with the
 * stride that the frame was mapped with. Refused when the mapped memory
 * does not hold every row of the frame, apart from each other: a wrong
 * video meta can describe rows that overlap or run past the buffer, and the
 * library reads whatever its records say. */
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

/* The frames module's record over a mapped YUV frame: its planes in the
 * order of the components Y, U, V, each the plane that holds it. */
static GstVelumoYuvFrame
yuv_frame_of (const GstVelumo * self, GstVideoFrame * frame)
{
  GstVelumoYuvFrame yuv = {
    .format = self->yuv_format,
    .width = GST_VIDEO_FRAME_WIDTH (frame),
    .height = GST_VIDEO_FRAME_HEIGHT (frame),
    .matrix = self->matrix,
    .full_range = self->full_range,
  };
  guint i;

  for (i = 0; i < GST_VIDEO_FRAME_N_PLANES (frame); i++) {
    const guint plane = GST_VIDEO_FRAME_COMP_PLANE (frame, i);

    yuv.planes[i] = GST_VIDEO_FRAME_PLANE_DATA (frame, plane);
    yuv.strides[i] = GST_VIDEO_FRAME_PLANE_STRIDE (frame, plane);
  }
  return yuv;
}

/* Whether the mapped memory holds every row of a YUV plane, as
 * raster_of_frame checks an RGB frame's. A row holds the bytes of every
 * component of the plane (whole pairs of pixels in 4:2:2). */
static gboolean
plane_holds_its_rows (const GstVideoFrame * frame, guint plane)
{
  const GstMapInfo *map = &frame->map[frame->meta != NULL ? plane : 0];
  const guint8 *data = GST_VIDEO_FRAME_PLANE_DATA (frame, plane);
  const gint stride = GST_VIDEO_FRAME_PLANE_STRIDE (frame, plane);
  const gsize skipped = (gsize) (data - map->data);
  gsize row_bytes = 0, rows = 0;
  guint comp;

  for (comp = 0; comp < GST_VIDEO_FRAME_N_COMPONENTS (frame); comp++) {
    if (GST_VIDEO_FRAME_COMP_PLANE (frame, comp) != plane)
      continue;
    row_bytes = MAX (row_bytes, (gsize) GST_VIDEO_FRAME_COMP_WIDTH (frame,
            comp) * (gsize) GST_VIDEO_FRAME_COMP_PSTRIDE (frame, comp));
    rows = MAX (rows, (gsize) GST_VIDEO_FRAME_COMP_HEIGHT (frame, comp));
  }
  if (stride < 0 || (gsize) stride < row_bytes || rows == 0)
    return FALSE;
  return skipped <= map->size
      && (rows - 1) * (gsize) stride + row_bytes <= map->size - skipped;
}

static gboolean
frame_holds_its_planes (const GstVideoFrame * frame)
{
  guint plane;

  for (plane = 0; plane < GST_VIDEO_FRAME_N_PLANES (frame); plane++) {
    if (!plane_holds_its_rows (frame, plane))
      return FALSE;
  }
  return TRUE;
}

/* The records over an input and an output frame: the core's rasters for
 * RGB frames, the frames module's for YUV frames. */
typedef struct
{
  Raster source, destination;
  GstVelumoYuvFrame yuv_source, yuv_destination;
} FrameRecords;

/* FALSE when a frame's mapped memory does not hold its rows. */
static gboolean
records_of_frames (GstVelumo * self, GstVideoFrame * in_frame,
    GstVideoFrame * out_frame, FrameRecords * records)
{
  if (self->yuv) {
    records->yuv_source = yuv_frame_of (self, in_frame);
    records->yuv_destination = yuv_frame_of (self, out_frame);
    return frame_holds_its_planes (in_frame)
        && frame_holds_its_planes (out_frame);
  }
  return raster_of_frame (self, in_frame, &records->source) == StatusOk
      && raster_of_frame (self, out_frame, &records->destination) == StatusOk;
}

static Status
retouch_records (GstVelumo * self, FrameRecords * records,
    const GstVelumoLevels * levels)
{
  if (self->yuv) {
    return gst_velumo_core_retouch_yuv (self->yuv_retoucher,
        &records->yuv_source, &records->yuv_destination, levels);
  }
  return gst_velumo_core_retouch (&records->source, &records->destination,
      self->layout, levels);
}

/* The property values for one frame, read once. */
typedef struct
{
  GstVelumoLevels levels;
  gboolean face_aware;
  gint face_interval;
} FrameSettings;

static FrameSettings
settings_of_frame (GstVelumo * self)
{
  FrameSettings frame;

  GST_OBJECT_LOCK (self);
  frame.levels.smooth_level = self->settings[PROP_SMOOTH_LEVEL];
  frame.levels.whiten_method = self->settings[PROP_WHITEN_METHOD];
  frame.levels.whiten_level = self->settings[PROP_WHITEN_LEVEL];
  frame.levels.threads = self->settings[PROP_THREADS];
  frame.face_aware = self->settings[PROP_FACE_AWARE];
  frame.face_interval = self->settings[PROP_FACE_INTERVAL];
  GST_OBJECT_UNLOCK (self);
  return frame;
}

/* "no face found" when a search finds none, once until faces come back. */
static void
log_search (GstVelumo * self, gint32 found)
{
  if (found == 0 && self->faces_seen != FALSE)
    return;
  if (found == 0) {
    GST_INFO_OBJECT (self, "no face found: the frame passes unchanged");
    self->faces_seen = TRUE;
  } else if (found > 0) {
    GST_DEBUG_OBJECT (self, "%d faces found", found);
    self->faces_seen = FALSE;
  }
}

/* The face-aware retouch of a frame; a YUV frame with no face known
 * passes unchanged. */
static Status
retouch_faces_of_records (GstVelumo * self, FrameRecords * records,
    const FrameSettings * frame, GstVideoFrame * in_frame,
    GstVideoFrame * out_frame)
{
  Status status;
  gint32 found;
  int unchanged = 0;

  if (self->faces == NULL)
    self->faces = gst_velumo_core_faces_new ();
  if (self->faces == NULL)
    return StatusOutOfMemory;
  if (self->yuv) {
    status = gst_velumo_core_retouch_faces_yuv (self->faces,
        self->yuv_retoucher, &records->yuv_source, &records->yuv_destination,
        &frame->levels, frame->face_interval, self->live, &found, &unchanged);
  } else {
    status = gst_velumo_core_retouch_faces (self->faces, &records->source,
        &records->destination, self->layout, &frame->levels,
        frame->face_interval, self->live, &found);
  }
  if (status != StatusOk)
    return status;
  log_search (self, found);
  if (unchanged && !gst_video_frame_copy (out_frame, in_frame))
    return StatusMismatch;
  return StatusOk;
}

static void
post_refusal (GstVelumo * self, Status status, const GstVideoFrame * frame)
{
  if (status == StatusOutOfMemory) {
    GST_ELEMENT_ERROR (self, RESOURCE, FAILED,
        ("Not enough memory to retouch a frame of %dx%d pixels.",
            GST_VIDEO_FRAME_WIDTH (frame), GST_VIDEO_FRAME_HEIGHT (frame)),
        ("velumo: %s", StatusText (status)));
  } else {
    GST_ELEMENT_ERROR (self, STREAM, FORMAT,
        ("A %s frame of %dx%d pixels with rows %d bytes apart cannot be "
            "retouched.", GST_VIDEO_INFO_NAME (&frame->info),
            GST_VIDEO_FRAME_WIDTH (frame), GST_VIDEO_FRAME_HEIGHT (frame),
            GST_VIDEO_FRAME_PLANE_STRIDE (frame, 0)),
        ("velumo: %s", StatusText (status)));
  }
}

static GstFlowReturn
gst_velumo_transform_frame (GstVideoFilter * filter, GstVideoFrame * in_frame,
    GstVideoFrame * out_frame)
{
  GstVelumo *self = GST_VELUMO (filter);
  FrameRecords records;
  FrameSettings settings;
  Status status;

  if (!records_of_frames (self, in_frame, out_frame, &records)) {
    GST_ELEMENT_ERROR (self, STREAM, FORMAT,
        ("A frame of %dx%d pixels whose buffer does not hold its rows.",
            GST_VIDEO_FRAME_WIDTH (in_frame),
            GST_VIDEO_FRAME_HEIGHT (in_frame)), ("rows %d and %d bytes apart",
            GST_VIDEO_FRAME_PLANE_STRIDE (in_frame, 0),
            GST_VIDEO_FRAME_PLANE_STRIDE (out_frame, 0)));
    return GST_FLOW_ERROR;
  }
  settings = settings_of_frame (self);
  status = settings.face_aware ?
      retouch_faces_of_records (self, &records, &settings, in_frame,
      out_frame) : retouch_records (self, &records, &settings.levels);
  if (status == StatusOk)
    return GST_FLOW_OK;
  post_refusal (self, status, in_frame);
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

static void
gst_velumo_finalize (GObject * object)
{
  gst_velumo_core_yuv_free (GST_VELUMO (object)->yuv_retoucher);
  gst_velumo_core_faces_free (GST_VELUMO (object)->faces);
  G_OBJECT_CLASS (parent_class)->finalize (object);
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
  gobject_class->finalize = gst_velumo_finalize;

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
  properties[PROP_FACE_AWARE] = g_param_spec_boolean ("face-aware",
      "face-aware", "Keep the retouch to the faces found in the frames",
      FALSE, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
      G_PARAM_EXPLICIT_NOTIFY | GST_PARAM_MUTABLE_PLAYING);
  properties[PROP_FACE_INTERVAL] = g_param_spec_int ("face-interval",
      "face-interval", "Frames from one search for faces to the next; a new "
      "interval starts the search again", 1,
      gst_velumo_core_max_face_interval (),
      gst_velumo_core_default_face_interval (),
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
