#include "platform/winapi/window_frame.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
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

xcb_atom_t Atome(xcb_connection_t* c, const char* nom) {
    auto r = Prendre(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(nom)), nom), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

class FiltreFermeture : public QAbstractNativeEventFilter {
  public:
    FiltreFermeture(xcb_atom_t protocoles, xcb_atom_t fermer, std::function<void(quintptr)> appel)
        : protocoles_(protocoles), fermer_(fermer), appel_(std::move(appel)) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !message) return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        if ((e->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto* m = static_cast<const xcb_client_message_event_t*>(message);
        if (m->format == 32 && m->type == protocoles_ && m->data.data32[0] == fermer_) appel_(m->window);
        return false;
    }

  private:
    xcb_atom_t protocoles_, fermer_;
    std::function<void(quintptr)> appel_;
};

// The window an event of the X server is about, when it is reported to that
// window itself (not to its parent as a change of a child), else 0.
template <typename E>
xcb_window_t Propre(const void* message) {
    const auto* n = static_cast<const E*>(message);
    return n->event == n->window ? n->window : xcb_window_t(0);
}

class FiltreConfiguration : public QAbstractNativeEventFilter {
  public:
    explicit FiltreConfiguration(std::function<void(quintptr)> appel) : appel_(std::move(appel)) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !message) return false;
        xcb_window_t fenetre = 0;
        switch (static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f) {
            case XCB_CONFIGURE_NOTIFY:
                fenetre = Propre<xcb_configure_notify_event_t>(message);
                break;
            case XCB_MAP_NOTIFY:
                fenetre = Propre<xcb_map_notify_event_t>(message);
                break;
            case XCB_REPARENT_NOTIFY:
                fenetre = Propre<xcb_reparent_notify_event_t>(message);
                break;
            default:
                break;
        }
        if (fenetre) appel_(fenetre);
        return false;
    }

  private:
    std::function<void(quintptr)> appel_;
};

}  // namespace

bool LireCadre(const QWindow* Fenetre, CadreFenetre& Resultat) {
    xcb_connection_t* c = Connexion();
    if (!c || !Fenetre || !Fenetre->handle()) return false;
    const auto client = xcb_window_t(Fenetre->winId());
    // The manager's frame is the root's child that holds the window.
    xcb_window_t haut = client, racine = XCB_WINDOW_NONE;
    for (;;) {
        auto arbre = Prendre(xcb_query_tree_reply(c, xcb_query_tree(c, haut), nullptr));
        if (!arbre) return false;
        racine = arbre->root;
        if (arbre->parent == arbre->root || arbre->parent == XCB_WINDOW_NONE) break;
        haut = arbre->parent;
    }
    // Asked together, so that the frame and the window inside it are read
    // at one moment: a manager moving or resizing the frame between two
    // separate reads would give frame extents it never drew.
    const auto qGeometrie = xcb_get_geometry(c, client);
    const auto qPlace = xcb_translate_coordinates(c, client, racine, 0, 0);
    const auto qCadre = xcb_get_geometry(c, haut);
    const auto qEtat = xcb_get_window_attributes(c, client);
    auto geometrie = Prendre(xcb_get_geometry_reply(c, qGeometrie, nullptr));
    auto place = Prendre(xcb_translate_coordinates_reply(c, qPlace, nullptr));
    auto cadre = Prendre(xcb_get_geometry_reply(c, qCadre, nullptr));
    auto etat = Prendre(xcb_get_window_attributes_reply(c, qEtat, nullptr));
    if (!geometrie || !place || !cadre || !etat) return false;
    Resultat.client = QRect(place->dst_x, place->dst_y, geometrie->width, geometrie->height);
    Resultat.visible = etat->map_state == XCB_MAP_STATE_VIEWABLE;
    // A child of the root: its place is on the screen, outside its border.
    const int bord = cadre->border_width;
    Resultat.cadre = QRect(cadre->x, cadre->y, cadre->width + 2 * bord, cadre->height + 2 * bord);
    // A frame that does not hold the whole window yet is one the manager is
    // still building (a busy one reparents into a frame of one pixel before
    // it sizes it): not framed yet.
    Resultat.encadree = haut != client && Resultat.cadre.contains(Resultat.client);
    if (!Resultat.encadree) Resultat.cadre = Resultat.client;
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

void EcrireAvis(const QWindow* Fenetre) {
    xcb_connection_t* c = Connexion();
    if (!c || !Fenetre || !Fenetre->handle()) return;
    const auto fenetre = xcb_window_t(Fenetre->winId());
    const xcb_atom_t types[] = {Atome(c, "_NET_WM_WINDOW_TYPE_NOTIFICATION"), Atome(c, "_NET_WM_WINDOW_TYPE_UTILITY")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, fenetre, Atome(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 2,
                        types);
    // WM_HINTS: flags, input, then the rest as the toolkit wrote it.
    uint32_t hints[9] = {};
    if (auto r = Prendre(xcb_get_property_reply(
            c, xcb_get_property(c, 0, fenetre, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9), nullptr));
        r && r->format == 32)
        std::memcpy(hints, xcb_get_property_value(r.get()),
                    std::min<size_t>(sizeof hints, size_t(xcb_get_property_value_length(r.get()))));
    hints[0] |= 1u;  // InputHint
    hints[1] = 0;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, fenetre, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
    // A manager hands WM_TAKE_FOCUS to a window that lists it, whatever its
    // input hint.
    const xcb_atom_t protocoles = Atome(c, "WM_PROTOCOLS"), prendre = Atome(c, "WM_TAKE_FOCUS");
    if (auto r = Prendre(xcb_get_property_reply(
            c, xcb_get_property(c, 0, fenetre, protocoles, XCB_ATOM_ATOM, 0, 32), nullptr));
        r && r->format == 32) {
        const auto* liste = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
        std::vector<xcb_atom_t> gardes;
        for (uint32_t i = 0; i < r->value_len; ++i)
            if (liste[i] != prendre) gardes.push_back(liste[i]);
        if (gardes.size() != r->value_len)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, fenetre, protocoles, XCB_ATOM_ATOM, 32,
                                uint32_t(gardes.size()), gardes.data());
    }
    xcb_flush(c);
}

void SuivreDemandesDeFermeture(std::function<void(quintptr)> Appel) {
    xcb_connection_t* c = Connexion();
    if (!c || !Appel) return;
    // Lives as long as the application, which owns its event dispatch.
    static FiltreFermeture* filtre = nullptr;
    if (filtre) return;
    filtre = new FiltreFermeture(Atome(c, "WM_PROTOCOLS"), Atome(c, "WM_DELETE_WINDOW"), std::move(Appel));
    qGuiApp->installNativeEventFilter(filtre);
}

void DemanderPlace(const QWindow* Fenetre, QPoint Cadre) {
    xcb_connection_t* c = Connexion();
    if (!c || !Fenetre || !Fenetre->handle()) return;
    const xcb_screen_t* ecran = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t message = Atome(c, "_NET_MOVERESIZE_WINDOW");
    if (!ecran || message == XCB_ATOM_NONE) return;
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = xcb_window_t(Fenetre->winId());
    e.type = message;
    // North-west gravity: the place is the frame's top left; x and y given;
    // asked by the application itself.
    e.data.data32[0] = XCB_GRAVITY_NORTH_WEST | (1u << 8) | (1u << 9) | (1u << 12);
    e.data.data32[1] = uint32_t(Cadre.x());
    e.data.data32[2] = uint32_t(Cadre.y());
    xcb_send_event(c, 0, ecran->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(c);
}

bool BoutonEnfonce() {
    xcb_connection_t* c = Connexion();
    if (!c) return false;
    const xcb_screen_t* ecran = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!ecran) return false;
    auto r = Prendre(xcb_query_pointer_reply(c, xcb_query_pointer(c, ecran->root), nullptr));
    return r && (r->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3)) != 0;
}

void SuivreConfigurations(std::function<void(quintptr)> Appel) {
    if (!Connexion() || !Appel) return;
    static FiltreConfiguration* filtre = nullptr;
    if (filtre) return;
    // Lives as long as the application, which owns its event dispatch.
    filtre = new FiltreConfiguration(std::move(Appel));
    qGuiApp->installNativeEventFilter(filtre);
}

}  // namespace dz::platform
