/* velumo: portrait retouching of raw video frames. */
#ifndef GST_VELUMO_H
#define GST_VELUMO_H

#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>

G_BEGIN_DECLS

#define GST_TYPE_VELUMO (gst_velumo_get_type ())
G_DECLARE_FINAL_TYPE (GstVelumo, gst_velumo, GST, VELUMO, GstVideoFilter)

/* How the whitening brightens, with the library's own values. */
typedef enum {
  GST_VELUMO_WHITEN_LOG = 0,
  GST_VELUMO_WHITEN_BALANCE = 1
} GstVelumoWhitenMethod;

#define GST_TYPE_VELUMO_WHITEN_METHOD (gst_velumo_whiten_method_get_type ())
GType gst_velumo_whiten_method_get_type (void);

GST_ELEMENT_REGISTER_DECLARE (velumo)

G_END_DECLS

#endif /* GST_VELUMO_H */
