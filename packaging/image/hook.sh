
# --- The carried tree (appended to the GTK hook in the application image only) ---
# The carried libraries have Debian's paths compiled in; point each at the image's copy so
# that nothing of the host's GLib, GTK, fontconfig or GStreamer world is loaded beside them.
talvo_lib="$APPDIR/usr/lib/@TALVO_MULTIARCH@"

# The GPU driver stays the host's (image/excludes.txt). Without Mesa's buffer manager the
# program cannot even load, and without an EGL driver every page process aborts: both are
# said here, with what to install, before anything starts.
talvo_graphics_help="install Mesa (Debian, Ubuntu: libgbm1 libegl-mesa0 libgl1-mesa-dri; Fedora:
mesa-libgbm mesa-libEGL mesa-dri-drivers; Arch: mesa) or your graphics card maker's driver"
talvo_graphics_help="${talvo_graphics_help//$'\n'/ }"
talvo_has_library() {
    local dir conf line
    local dirs="${LD_LIBRARY_PATH:-}:/usr/lib/@TALVO_MULTIARCH@:/lib/@TALVO_MULTIARCH@:/usr/lib64:/lib64:/usr/lib:/lib"
    for conf in /etc/ld.so.conf /etc/ld.so.conf.d/*.conf; do
        [ -r "$conf" ] || continue
        while read -r line; do
            [[ "$line" == /* ]] && dirs="$dirs:$line"
        done < "$conf"
    done
    local IFS=:
    for dir in $dirs; do
        [ -n "$dir" ] && [ -e "$dir/$1" ] && return 0
    done
    return 1
}
talvo_has_egl_driver() {
    local place
    [ -n "${__EGL_VENDOR_LIBRARY_FILENAMES:-}" ] && return 0
    local IFS=:
    for place in ${__EGL_VENDOR_LIBRARY_DIRS:-/etc/glvnd/egl_vendor.d:/usr/share/glvnd/egl_vendor.d}; do
        compgen -G "$place/*.json" > /dev/null && return 0
    done
    return 1
}
if ! talvo_has_library libgbm.so.1; then
    echo "Error: no usable graphics driver: libgbm.so.1 is missing; $talvo_graphics_help" >&2
    exit 1
fi
if ! talvo_has_egl_driver; then
    echo "Error: no usable graphics driver: no EGL driver is installed (none in" \
         "${__EGL_VENDOR_LIBRARY_DIRS:-/etc/glvnd/egl_vendor.d, /usr/share/glvnd/egl_vendor.d});" \
         "$talvo_graphics_help" >&2
    exit 1
fi
unset -f talvo_has_library talvo_has_egl_driver
unset talvo_graphics_help
# GIO's built-in module folder would otherwise be the host's, whose modules were built
# against another GLib.
export GIO_MODULE_DIR="$talvo_lib/gio/modules"
# GIO starts the programs the wallet opens through this helper (needing only the host's C
# library); the host may have none at GLib's own path.
export GIO_LAUNCH_DESKTOP="$talvo_lib/glib-2.0/gio-launch-desktop"
# Our font set first, then whatever the host configures (the file includes the host's).
export FONTCONFIG_FILE="$APPDIR/usr/etc/fonts/fonts.conf"
# The web process loads it itself, from wherever it runs.
export WEBKIT_INJECTED_BUNDLE_PATH="$talvo_lib/webkit2gtk-4.1/injected-bundle"
# Base plug-ins only, scanned by the image's scanner into a registry of the image's own
# (the host's registry names plug-ins of the host's GStreamer).
export GST_PLUGIN_SYSTEM_PATH_1_0="$APPDIR/usr/lib/gstreamer-1.0"
export GST_PLUGIN_SCANNER_1_0="$talvo_lib/gstreamer1.0/gstreamer-1.0/gst-plugin-scanner"
export GST_REGISTRY_1_0="${XDG_CACHE_HOME:-$HOME/.cache}/com.talvo.wallet/gstreamer-1.0-registry.bin"
unset GST_PLUGIN_PATH_1_0 GST_PLUGIN_PATH GST_PLUGIN_SYSTEM_PATH
# The carried GnuTLS looks for Debian's CA bundle only. Where the host keeps it elsewhere,
# a small preloaded library adds the host's bundle to the system trust. With none at all no
# page could be trusted: say so here rather than show a bare certificate error.
if [ ! -e /etc/ssl/certs/ca-certificates.crt ]; then
    talvo_looked=/etc/ssl/certs/ca-certificates.crt talvo_found=""
    for talvo_bundle in "${SSL_CERT_FILE:-}" /etc/pki/tls/certs/ca-bundle.crt \
            /etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem /etc/ssl/ca-bundle.pem /etc/ssl/cert.pem; do
        [ -n "$talvo_bundle" ] || continue
        talvo_looked="$talvo_looked, $talvo_bundle"
        if [ -r "$talvo_bundle" ]; then
            talvo_found=1
            export TALVO_CA_BUNDLE="$talvo_bundle"
            export LD_PRELOAD="$APPDIR/usr/lib/talvo-wallet/libhost-trust.so${LD_PRELOAD:+:$LD_PRELOAD}"
            break
        fi
    done
    if [ -z "$talvo_found" ]; then
        echo "Error: no CA certificate store found (looked at $talvo_looked); install your" \
             "distribution's ca-certificates package, or set SSL_CERT_FILE to a PEM bundle" >&2
        exit 1
    fi
fi
unset talvo_lib talvo_bundle talvo_looked talvo_found
