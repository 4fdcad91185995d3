/* The engine embedding boundary between the program (orvo_player, the host)
 * and the application library that runs the UI engine. Plain C so that the
 * Win32 runner (built with mingw, no Qt) and the Qt library share it.
 *
 * The host loads the library named by the engine project at run time and
 * resolves these functions by name (see runner/engine_library.h); a test
 * engine implements the same functions to observe the host.
 *
 * Threads: every function is called on the host's main thread, which is the
 * engine's UI thread; callbacks are delivered on it too.
 */
#ifndef ORVO_EMBEDDING_H
#define ORVO_EMBEDDING_H

#include <stdbool.h>
#include <stdint.h>

#if defined(_WIN32)
#define ORVO_EMBEDDING_EXPORT __declspec(dllexport)
#else
#define ORVO_EMBEDDING_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A native window: an HWND on Windows, an X11 window id elsewhere. */
typedef uintptr_t OrvoNativeWindow;
/* A display: an HMONITOR on Windows; 0 (the primary screen) elsewhere. */
typedef uintptr_t OrvoNativeMonitor;

typedef struct OrvoViewController *OrvoViewControllerRef;
typedef struct OrvoEngine *OrvoEngineRef;
typedef struct OrvoView *OrvoViewRef;
typedef struct OrvoPluginRegistrar *OrvoPluginRegistrarRef;

/* What the engine loads. Paths are UTF-8 and relative to the folder of the
 * executable ("data\\app.dll"); the embedding resolves them there, never
 * against the working directory. The strings need only live for the call
 * that receives the project: the embedding copies what it keeps. */
typedef struct {
    const char *assets_path;      /* the asset bundle folder */
    const char *icu_data_path;    /* the ICU data file (optional: may not exist) */
    const char *app_library_path; /* the application library */
    int entrypoint_argc;          /* the arguments after the program name */
    const char *const *entrypoint_argv;
} OrvoEngineProject;

typedef void (*OrvoVoidCallback)(void *user_data);

/* ---- Display ---------------------------------------------------------- */

/* Dots per inch of a display (96 is 100 %). */
ORVO_EMBEDDING_EXPORT uint32_t OrvoGetDpiForMonitor(OrvoNativeMonitor monitor);

/* Re-synchronises the engine's own standard output and error with the
 * process's (after the host opened a console). */
ORVO_EMBEDDING_EXPORT void OrvoResyncOutputStreams(void);

/* ---- Command line ------------------------------------------------------ */

/* Reads the program's arguments (those after its name) before any engine
 * exists. Returns true when they end the run: --version and --help write
 * their text on standard output (*exit_code 0); arguments that cannot be
 * read write the problem and the usage on standard error (*exit_code 2). No
 * window is opened and no media library is loaded for that. False: the host
 * goes on and hands the same arguments to OrvoViewControllerCreate. */
ORVO_EMBEDDING_EXPORT bool OrvoHandleCommandLine(int argc, const char *const *argv, int *exit_code);

/* ---- View controller -------------------------------------------------- */

/* Starts the engine from the project and creates its native view, width x
 * height physical pixels, hidden until its host shows it. Returns NULL, after
 * writing "Failed to create view controller." to standard error, when the
 * native view controller cannot be created. */
ORVO_EMBEDDING_EXPORT OrvoViewControllerRef OrvoViewControllerCreate(int width, int height,
                                                                   const OrvoEngineProject *project);
/* Destroys the view and ends the engine. NULL is ignored. */
ORVO_EMBEDDING_EXPORT void OrvoViewControllerDestroy(OrvoViewControllerRef controller);
ORVO_EMBEDDING_EXPORT OrvoEngineRef OrvoViewControllerGetEngine(OrvoViewControllerRef controller);
ORVO_EMBEDDING_EXPORT OrvoViewRef OrvoViewControllerGetView(OrvoViewControllerRef controller);
/* Makes the engine draw a frame even when nothing changed. */
ORVO_EMBEDDING_EXPORT void OrvoViewControllerForceRedraw(OrvoViewControllerRef controller);
/* Offers a message of the host's top-level window to the engine and its
 * plug-ins first. Returns true, with *result set, when one of them handled
 * it; false when the host must handle it. */
ORVO_EMBEDDING_EXPORT bool OrvoViewControllerHandleTopLevelWindowProc(OrvoViewControllerRef controller,
                                                                      OrvoNativeWindow window, uint32_t message,
                                                                      uintptr_t wparam, intptr_t lparam,
                                                                      intptr_t *result);

/* ---- View --------------------------------------------------------------- */

ORVO_EMBEDDING_EXPORT OrvoNativeWindow OrvoViewGetNativeWindow(OrvoViewRef view);
/* For hosts without a window of their own: shows the view as the top-level
 * window and gives it the focus. */
ORVO_EMBEDDING_EXPORT void OrvoViewShow(OrvoViewRef view);

/* ---- Engine ------------------------------------------------------------- */

/* The registrar a plug-in registers with, by the plug-in's registration name. */
ORVO_EMBEDDING_EXPORT OrvoPluginRegistrarRef OrvoEngineGetPluginRegistrar(OrvoEngineRef engine,
                                                                         const char *plugin_name);
/* Runs callback once, after the engine has drawn its next frame. A later
 * call replaces a callback that has not run yet; NULL clears it. */
ORVO_EMBEDDING_EXPORT void OrvoEngineSetNextFrameCallback(OrvoEngineRef engine, OrvoVoidCallback callback,
                                                          void *user_data);
/* Re-reads the fonts installed on the system. */
ORVO_EMBEDDING_EXPORT void OrvoEngineReloadSystemFonts(OrvoEngineRef engine);
/* For hosts without a message loop of their own: runs the engine's event loop
 * until the application quits or its window is closed; returns the loop's
 * exit code. */
ORVO_EMBEDDING_EXPORT int OrvoEngineRunEventLoop(OrvoEngineRef engine);

/* ---- Native plug-ins ---------------------------------------------------- */

/* Registration names and entry points of the five native plug-ins, in the
 * order the host registers them. */
#define ORVO_PLUGIN_MEDIA_LIBS "orvo_media_libs"             /* media-player libraries (libmpv) */
#define ORVO_PLUGIN_VIDEO_OUTPUT "orvo_video_output"         /* video output into the engine */
#define ORVO_PLUGIN_PERMISSIONS "orvo_permissions"           /* runtime permissions */
#define ORVO_PLUGIN_SCREEN_INFO "orvo_screen_info"           /* displays and their geometry */
#define ORVO_PLUGIN_WINDOW_MANAGER "orvo_window_manager"     /* show, focus, size, full screen */

ORVO_EMBEDDING_EXPORT void OrvoMediaLibsPluginRegisterWithRegistrar(OrvoPluginRegistrarRef registrar);
ORVO_EMBEDDING_EXPORT void OrvoVideoOutputPluginRegisterWithRegistrar(OrvoPluginRegistrarRef registrar);
ORVO_EMBEDDING_EXPORT void OrvoPermissionsPluginRegisterWithRegistrar(OrvoPluginRegistrarRef registrar);
ORVO_EMBEDDING_EXPORT void OrvoScreenInfoPluginRegisterWithRegistrar(OrvoPluginRegistrarRef registrar);
ORVO_EMBEDDING_EXPORT void OrvoWindowManagerPluginRegisterWithRegistrar(OrvoPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

#endif /* ORVO_EMBEDDING_H */
