/* Portrait Retouch (Velumo): a GIMP 3 plug-in that smooths and whitens the
 * skin of the active layer, or of the selection within it, with the Velumo
 * library built in.
 *
 * The whole layer is retouched, as the library sees a picture whole, and
 * written through the shadow buffer over the selection's bounds; merging
 * the shadow confines the change to the selection and makes it one undo
 * step. Layers are read and written in GEGL's 8-bit R'G'B' formats, which
 * are 8-bit RGB layers' own; other precisions are converted on the way.
 * With "faces" on, the faces are found on the whole layer and the retouch
 * is kept inside them; a layer without a face is left as it was. */
#include "retouch_layer.h"

#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#define PROCEDURE_NAME "plug-in-velumo-retouch"
#define BINARY_NAME "velumo-retouch"

enum { WHITEN_LOG = 0, WHITEN_BALANCE = 1 };

#define VELUMO_TYPE_RETOUCH (velumo_retouch_get_type ())
G_DECLARE_FINAL_TYPE (VelumoRetouch, velumo_retouch, VELUMO, RETOUCH, GimpPlugIn)

struct _VelumoRetouch
{
  GimpPlugIn parent_instance;
};

G_DEFINE_TYPE (VelumoRetouch, velumo_retouch, GIMP_TYPE_PLUG_IN)

GIMP_MAIN (VELUMO_TYPE_RETOUCH)

static GimpValueArray *
failure (GimpProcedure *procedure, const gchar *message)
{
  return gimp_procedure_new_return_values (procedure, GIMP_PDB_EXECUTION_ERROR,
                                           g_error_new_literal (GIMP_PLUG_IN_ERROR, 0, message));
}

/* Why this drawable cannot be retouched, or NULL when it can. */
static const gchar *
unsuitable (GimpDrawable *drawable)
{
  if (gimp_item_is_group (GIMP_ITEM (drawable)))
    return "Portrait Retouch works on a layer's own pixels; choose a layer inside the group.";
  if (! gimp_drawable_is_rgb (drawable))
    return "Portrait Retouch works on RGB layers only; this one is grey or indexed. "
           "Convert the image with Image > Mode > RGB first.";
  if (! velumo_layer_fits (gimp_drawable_get_width (drawable), gimp_drawable_get_height (drawable)))
    return "This layer is too large for Portrait Retouch: its width times its height must stay "
           "below 2^31 pixels.";
  return NULL;
}

static VelumoLayerSettings
settings_of (GimpProcedureConfig *config)
{
  VelumoLayerSettings settings;
  gint smooth_level, whiten_level;
  gboolean faces_only;

  g_object_get (config,
                "smooth-level", &smooth_level,
                "whiten-level", &whiten_level,
                "faces", &faces_only,
                NULL);
  settings.smooth_level = smooth_level;
  settings.whiten_level = whiten_level;
  settings.whiten_method = gimp_procedure_config_get_choice_id (config, "whiten-method");
  settings.faces_only = faces_only;
  return settings;
}

/* Writes the retouched layer (rows `stride` bytes apart in `format`) into
 * the drawable's shadow buffer over the selection's bounds (x, y, width,
 * height) and merges it, which confines it to the selection and pushes one
 * undo step. */
static void
merge_through_shadow (GimpDrawable *drawable, const Babl *format, const guchar *pixels,
                      gint64 stride, gint x, gint y, gint width, gint height)
{
  GimpImage *image = gimp_item_get_image (GIMP_ITEM (drawable));
  GeglBuffer *shadow = gimp_drawable_get_shadow_buffer (drawable);
  const gint bytes_per_pixel = babl_format_get_bytes_per_pixel (format);

  gimp_image_undo_group_start (image);
  gegl_buffer_set (shadow, GEGL_RECTANGLE (x, y, width, height), 0, format,
                   pixels + y * stride + (gint64) x * bytes_per_pixel, (gint) stride);
  gegl_buffer_flush (shadow);
  g_object_unref (shadow);
  gimp_drawable_merge_shadow (drawable, TRUE);
  gimp_drawable_update (drawable, x, y, width, height);
  gimp_image_undo_group_end (image);
}

/* Retouches the whole drawable and merges the result over the selection
 * within it (x, y, width, height); NULL when done, or why not. With faces
 * only, *faces_found receives the number of faces, and without one nothing
 * is merged. */
static const gchar *
retouch (GimpDrawable *drawable, const VelumoLayerSettings *settings,
         gint x, gint y, gint width, gint height, gint32 *faces_found)
{
  const gboolean has_alpha = gimp_drawable_has_alpha (drawable);
  const Babl *format = babl_format_with_space (has_alpha ? "R'G'B'A u8" : "R'G'B' u8",
                                               gimp_drawable_get_format (drawable));
  const gint layer_width = gimp_drawable_get_width (drawable);
  const gint layer_height = gimp_drawable_get_height (drawable);
  const gint64 stride = (gint64) layer_width * babl_format_get_bytes_per_pixel (format);
  const gsize size = (gsize) stride * (gsize) layer_height;
  guchar *source = g_try_malloc (size);
  guchar *result = g_try_malloc (size);
  const gchar *problem = "There is not enough memory to retouch this layer.";

  if (source != NULL && result != NULL)
    {
      GeglBuffer *buffer = gimp_drawable_get_buffer (drawable);

      gegl_buffer_get (buffer, GEGL_RECTANGLE (0, 0, layer_width, layer_height), 1.0, format,
                       source, (gint) stride, GEGL_ABYSS_NONE);
      g_object_unref (buffer);
      gimp_progress_update (0.1);
      problem = velumo_retouch_layer (source, result, layer_width, layer_height, stride, has_alpha,
                                      settings, faces_found);
    }
  if (problem == NULL && (! settings->faces_only || *faces_found > 0))
    {
      merge_through_shadow (drawable, format, result, stride, x, y, width, height);
      gimp_progress_update (1.0);
    }
  g_free (source);
  g_free (result);
  return problem;
}

static gboolean
settings_chosen (GimpProcedure *procedure, GimpProcedureConfig *config)
{
  GtkWidget *dialog;
  gboolean chosen;

  gimp_ui_init (BINARY_NAME);
  dialog = gimp_procedure_dialog_new (procedure, config, "Portrait Retouch (Velumo)");
  gimp_procedure_dialog_get_spin_scale (GIMP_PROCEDURE_DIALOG (dialog), "smooth-level", 1.0);
  gimp_procedure_dialog_get_spin_scale (GIMP_PROCEDURE_DIALOG (dialog), "whiten-level", 1.0);
  gimp_procedure_dialog_get_widget (GIMP_PROCEDURE_DIALOG (dialog), "whiten-method",
                                    GIMP_TYPE_INT_RADIO_FRAME);
  gimp_procedure_dialog_fill (GIMP_PROCEDURE_DIALOG (dialog),
                              "smooth-level", "whiten-level", "whiten-method", "faces", NULL);
  chosen = gimp_procedure_dialog_run (GIMP_PROCEDURE_DIALOG (dialog));
  gtk_widget_destroy (dialog);
  return chosen;
}

static GimpValueArray *
velumo_retouch_run (GimpProcedure        *procedure,
                    GimpRunMode           run_mode,
                    GimpImage            *image G_GNUC_UNUSED,
                    GimpDrawable        **drawables,
                    GimpProcedureConfig  *config,
                    gpointer              run_data G_GNUC_UNUSED)
{
  GimpDrawable *drawable;
  const gchar *problem;
  VelumoLayerSettings settings;
  gint32 faces_found = 0;
  gint x, y, width, height;

  if (gimp_core_object_array_get_length ((GObject **) drawables) != 1)
    return failure (procedure, "Portrait Retouch works on one layer at a time; select just one.");
  drawable = drawables[0];
  problem = unsuitable (drawable);
  if (problem != NULL)
    return failure (procedure, problem);
  if (run_mode == GIMP_RUN_INTERACTIVE && ! settings_chosen (procedure, config))
    return gimp_procedure_new_return_values (procedure, GIMP_PDB_CANCEL, NULL);
  /* A selection that misses the layer leaves nothing to change. */
  if (! gimp_drawable_mask_intersect (drawable, &x, &y, &width, &height))
    return gimp_procedure_new_return_values (procedure, GIMP_PDB_SUCCESS, NULL);

  settings = settings_of (config);
  gimp_progress_init (settings.faces_only ? "Retouching the faces" : "Retouching the portrait");
  problem = retouch (drawable, &settings, x, y, width, height, &faces_found);
  if (problem != NULL)
    return failure (procedure, problem);
  if (settings.faces_only && faces_found == 0)
    gimp_message ("Portrait Retouch found no face on this layer, so the layer was left as it was.");
  if (run_mode != GIMP_RUN_NONINTERACTIVE)
    gimp_displays_flush ();
  return gimp_procedure_new_return_values (procedure, GIMP_PDB_SUCCESS, NULL);
}

static GList *
velumo_retouch_query_procedures (GimpPlugIn *plug_in G_GNUC_UNUSED)
{
  return g_list_append (NULL, g_strdup (PROCEDURE_NAME));
}

static GimpProcedure *
velumo_retouch_create_procedure (GimpPlugIn *plug_in, const gchar *name)
{
  GimpProcedure *procedure;

  if (g_strcmp0 (name, PROCEDURE_NAME) != 0)
    return NULL;
  procedure = gimp_image_procedure_new (plug_in, name, GIMP_PDB_PROC_TYPE_PLUGIN,
                                        velumo_retouch_run, NULL, NULL);
  /* Grey and indexed layers are offered too, so that they get a message
   * instead of a menu entry that is dimmed without a reason. */
  gimp_procedure_set_image_types (procedure, "*");
  gimp_procedure_set_sensitivity_mask (procedure, GIMP_PROCEDURE_SENSITIVE_DRAWABLE);
  gimp_procedure_set_menu_label (procedure, "_Portrait Retouch (Velumo)...");
  gimp_procedure_add_menu_path (procedure, "<Image>/Filters/Enhance");
  gimp_procedure_set_documentation (
    procedure, "Smooth and whiten the skin of a portrait",
    "Smooths skin while keeping edges, sharpens it slightly and whitens it through a tone "
    "curve, confined to skin-coloured areas, on the active layer or the selection within it. "
    "With \"faces\" on, only the faces found on the layer and their necks are retouched, and "
    "a layer without a face is left as it was. The layer is read and written as 8-bit RGB.",
    name);
  gimp_procedure_set_attribution (procedure, "The Tessivane developers", "The Tessivane developers",
                                  "2027");
  gimp_procedure_add_int_argument (procedure, "smooth-level", "S_moothing",
                                   "Skin smoothing, 1 (least) to 10 (most)", 1, 10, 8,
                                   G_PARAM_READWRITE);
  gimp_procedure_add_int_argument (procedure, "whiten-level", "_Whitening",
                                   "Whitening, 1 (least) to 10 (most)", 1, 10, 5,
                                   G_PARAM_READWRITE);
  gimp_procedure_add_choice_argument (
    procedure, "whiten-method", "Whitening method", "How the picture is whitened",
    gimp_choice_new_with_values ("log", WHITEN_LOG, "Lo_g curve", NULL,
                                 "balance", WHITEN_BALANCE, "Colour _balance", NULL,
                                 NULL),
    "log", G_PARAM_READWRITE);
  gimp_procedure_add_boolean_argument (
    procedure, "faces", "Only the _faces",
    "Retouch only the faces found on the layer and their necks, keeping the rest as it is",
    FALSE, G_PARAM_READWRITE);
  return procedure;
}

/* The plug-in's texts are English only; it ships no translations. */
static gboolean
velumo_retouch_set_i18n (GimpPlugIn   *plug_in G_GNUC_UNUSED,
                         const gchar  *procedure_name G_GNUC_UNUSED,
                         gchar       **gettext_domain G_GNUC_UNUSED,
                         gchar       **catalog_dir G_GNUC_UNUSED)
{
  return FALSE;
}

static void
velumo_retouch_class_init (VelumoRetouchClass *klass)
{
  GimpPlugInClass *plug_in_class = GIMP_PLUG_IN_CLASS (klass);

  plug_in_class->query_procedures = velumo_retouch_query_procedures;
  plug_in_class->create_procedure = velumo_retouch_create_procedure;
  plug_in_class->set_i18n = velumo_retouch_set_i18n;
}

static void
velumo_retouch_init (VelumoRetouch *retouch G_GNUC_UNUSED)
{
}
