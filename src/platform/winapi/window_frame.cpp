#include "platform/winapi/window_frame.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

namespace dz::platform {

namespace {

xcb_connection_t* Connexion() {
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x ? x->connection() : nullptr;
}

template <typename T>
using Reponse = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reponse<T> Prendre(T* r) {
    return Reponse<T>(r, &std::free);
}

}  // namespace

bool LireCadre(const QWindow* Fenetre, CadreFenetre& Resultat) {
    xcb_connection_t* c = Connexion();
    if (!c || !Fenetre || !Fenetre->handle()) return false;
    const auto client = xcb_window_t(Fenetre->winId());
    auto geometrie = Prendre(xcb_get_geometry_reply(c, xcb_get_geometry(c, client), nullptr));
    if (!geometrie) return false;
    auto place = Prendre(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, client, geometrie->root, 0, 0), nullptr));
    if (!place) return false;
    Resultat.client = QRect(place->dst_x, place->dst_y, geometrie->width, geometrie->height);
    // The manager's frame is the root's child that holds the window.
    xcb_window_t haut = client;
    for (;;) {
        auto arbre = Prendre(xcb_query_tree_reply(c, xcb_query_tree(c, haut), nullptr));
        if (!arbre) return false;
        if (arbre->parent == arbre->root || arbre->parent == XCB_WINDOW_NONE) break;
        haut = arbre->parent;
    }
    Resultat.encadree = haut != client;
    if (!Resultat.encadree) {
        Resultat.cadre = Resultat.client;
        return true;
    }
    auto cadre = Prendre(xcb_get_geometry_reply(c, xcb_get_geometry(c, haut), nullptr));
    if (!cadre) return false;
    // A child of the root: its place is on the screen, outside its border.
    const int bord = cadre->border_width;
    Resultat.cadre = QRect(cadre->x, cadre->y, cadre->width + 2 * bord, cadre->height + 2 * bord);
    return true;
}

void EcrireProprietaire(const QWindow* Fenetre, const QWindow* Proprietaire) {
    xcb_connection_t* c = Connexion();
    if (!c || !Fenetre || !Fenetre->handle()) return;
    const auto fenetre = xcb_window_t(Fenetre->winId());
    if (Proprietaire && Proprietaire->handle()) {
        const auto valeur = xcb_window_t(Proprietaire->winId());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, fenetre, XCB_ATOM_WM_TRANSIENT_FOR,
                            XCB_ATOM_WINDOW, 32, 1, &valeur);
    } else {
        xcb_delete_property(c, fenetre, XCB_ATOM_WM_TRANSIENT_FOR);
    }
    xcb_flush(c);
}

}  // namespace dz::platform
