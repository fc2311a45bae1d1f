
# --- The carried tree (appended to the GTK hook in the application image only) ---
# The carried libraries have Debian's paths compiled in; point each at the image's copy so
# that nothing of the host's GLib, GTK, fontconfig or GStreamer world is loaded beside them.
talvo_lib="$APPDIR/usr/lib/x86_64-linux-gnu"
# GIO's built-in module folder would otherwise be the host's, whose modules were built
# against another GLib.
export GIO_MODULE_DIR="$talvo_lib/gio/modules"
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
# a small preloaded library adds the host's bundle to the system trust.
if [ ! -e /etc/ssl/certs/ca-certificates.crt ]; then
    for talvo_bundle in "${SSL_CERT_FILE:-}" /etc/pki/tls/certs/ca-bundle.crt \
            /etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem /etc/ssl/ca-bundle.pem /etc/ssl/cert.pem; do
        if [ -n "$talvo_bundle" ] && [ -r "$talvo_bundle" ]; then
            export TALVO_CA_BUNDLE="$talvo_bundle"
            export LD_PRELOAD="$APPDIR/usr/lib/talvo-wallet/libhost-trust.so${LD_PRELOAD:+:$LD_PRELOAD}"
            break
        fi
    done
fi
unset talvo_lib talvo_bundle
