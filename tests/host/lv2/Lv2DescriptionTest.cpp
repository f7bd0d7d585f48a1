// What an LV2 host learns from the built bundle, read through lilv as hosts read it: the plug-in's
// class, its maintainer's addresses, and the scale points it offers for every stepped parameter.
// The expected parameters come from the one parameter table.

#include "core/ParamTable.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Each namespace ends in "#", so a term's full URI is made by appending its local name, as in
// lv2Ns + "scalePoint".
const std::string lv2Ns = "http://lv2plug.in/ns/lv2core#";
const std::string rdfNs = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const std::string rdfsNs = "http://www.w3.org/2000/01/rdf-schema#";
const std::string patchWritable = "http://lv2plug.in/ns/ext/patch#writable";

// Lets a unique_ptr release the nodes lilv hands over to its caller. Nodes borrowed from a
// collection or from the plug-in must not be wrapped in it, or they would be freed twice.
struct NodeFree
{
    void operator() (LilvNode* n) const { lilv_node_free (n); }
};
using Node = std::unique_ptr<LilvNode, NodeFree>;

struct ScalePoint
{
    std::string label;
    float value;
};

// One stepped control as a host sees it: a parameter of the patch extension or a control port.
struct SteppedControl
{
    // For a parameter, the part of its URI after the last colon; for a port, its symbol. An empty
    // points list means the control offers no scale points.
    std::string name;
    float minimum = 0.0f, maximum = 0.0f;
    std::vector<ScalePoint> points;
};

// compare() clips the count to the text's length, so a text shorter than the prefix is simply
// unequal and nothing is thrown.
bool startsWith (const std::string& text, const std::string& prefix)
{
    return text.compare (0, prefix.size(), prefix) == 0;
}

// Takes the host from a URI with "://" or from a mailto address. With a five-letter scheme,
// schemeEnd is 5 and the host starts at 8; without "://" it starts after the "@", which also skips
// the colon of "mailto:". It runs to the next "/" or ":", or to the end when neither follows, as
// substr clips the huge count that npos gives.
std::string hostOf (const std::string& uri)
{
    const auto schemeEnd = uri.find ("://");
    const auto start = schemeEnd == std::string::npos ? uri.find ('@') + 1 : schemeEnd + 3;
    return uri.substr (start, uri.find_first_of ("/:", start) - start);
}

// Loads the world once for the whole suite, as reading the bundles is the costly part, and offers
// the tests helpers that turn its RDF data into plain structs. The world and plugin are static and
// shared, so a test that loads more data into the world leaves it there for those after it.
class Lv2Description : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        world = lilv_world_new();
        // The build's bundle and the LV2 core bundles only: an installed copy must not answer.
        const std::string path = std::string (EMBERFORGE_LV2_BUNDLE_PARENT) + ":" + EMBERFORGE_LV2_SPEC_DIR;
        // The search path has to be set before lilv_world_load_all, which does the searching.
        const Node pathNode (lilv_new_string (world, path.c_str()));
        lilv_world_set_option (world, LILV_OPTION_LV2_PATH, pathNode.get());
        lilv_world_load_all (world);

        const Node uri (lilv_new_uri (world, EMBERFORGE_LV2_URI));
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri.get());
        // A plug-in that isn't found leaves plugin null and verified false; the failure is
        // reported by SetUp, for each test.
        if (plugin != nullptr)
            verified = lilv_plugin_verify (plugin);   // also loads the plug-in's data files
    }

    // The plug-in belongs to the world and goes with it, so it isn't freed by itself.
    static void TearDownTestSuite() { lilv_world_free (world); }

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests use plugin
        // without checking it again.
        ASSERT_NE (plugin, nullptr) << EMBERFORGE_LV2_URI << " not found under " << EMBERFORGE_LV2_BUNDLE_PARENT;
        ASSERT_TRUE (verified);
    }

    static Node uriNode (const std::string& uri) { return Node (lilv_new_uri (world, uri.c_str())); }

    // Returns one matching object, owned by the caller, or null when the subject has no such
    // predicate. The temporary predicate node lives until the call has returned.
    static Node get (const LilvNode* subject, const std::string& predicate)
    {
        return Node (lilv_world_get (world, subject, uriNode (predicate).get(), nullptr));
    }

    // Copies the points out before the node collection is freed. RDF gives them no order, so
    // callers look them up by label and not by position.
    static std::vector<ScalePoint> scalePointsOf (const LilvNode* subject)
    {
        std::vector<ScalePoint> points;
        LilvNodes* nodes = lilv_world_find_nodes (world, subject, uriNode (lv2Ns + "scalePoint").get(), nullptr);
        LILV_FOREACH (nodes, i, nodes)
        {
            const LilvNode* point = lilv_nodes_get (nodes, i);
            const auto label = get (point, rdfsNs + "label");
            const auto value = get (point, rdfNs + "value");
            // EXPECT and not ASSERT, since a fatal assertion can't return from a function with a
            // result. An incomplete point fails the test and is then skipped.
            EXPECT_TRUE (label != nullptr && value != nullptr) << "incomplete scale point";
            if (label != nullptr && value != nullptr)
                points.push_back ({ lilv_node_as_string (label.get()), lilv_node_as_float (value.get()) });
        }
        lilv_nodes_free (nodes);
        return points;
    }

    // Every parameter the plug-in lets a host write, by its short ID.
    static std::vector<SteppedControl> parameters()
    {
        std::vector<SteppedControl> result;
        // The open object makes this match each patch:writable statement about the plug-in, one
        // for each parameter.
        LilvNodes* nodes = lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin),
                                                  uriNode (patchWritable).get(), nullptr);
        LILV_FOREACH (nodes, i, nodes)
        {
            const LilvNode* parameter = lilv_nodes_get (nodes, i);
            const std::string uri = lilv_node_as_uri (parameter);
            SteppedControl control;
            // Keeps what follows the last colon, "mix" for instance. With no colon at all, npos +
            // 1 is 0 and the whole URI is kept.
            control.name = uri.substr (uri.rfind (':') + 1);
            const auto minimum = get (parameter, lv2Ns + "minimum");
            const auto maximum = get (parameter, lv2Ns + "maximum");
            EXPECT_TRUE (minimum != nullptr && maximum != nullptr) << control.name << " has no range";
            if (minimum != nullptr && maximum != nullptr)
            {
                control.minimum = lilv_node_as_float (minimum.get());
                control.maximum = lilv_node_as_float (maximum.get());
            }
            control.points = scalePointsOf (parameter);
            result.push_back (control);
        }
        lilv_nodes_free (nodes);
        return result;
    }

    // Covers the classic control ports, which the patch parameters above don't include. Ports
    // without scale points are left out of the result, unlike parameters without them.
    static std::vector<SteppedControl> portsWithScalePoints()
    {
        std::vector<SteppedControl> result;
        for (uint32_t index = 0; index < lilv_plugin_get_num_ports (plugin); ++index)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, index);
            LilvScalePoints* points = lilv_port_get_scale_points (plugin, port);
            if (points == nullptr)
                continue;
            SteppedControl control;
            control.name = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            // lilv fills in nodes the caller must free and leaves null for a bound the port
            // doesn't declare; such a port is taken to run from 0 to 1.
            LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
            lilv_port_get_range (plugin, port, &defaultValue, &minimum, &maximum);
            control.minimum = minimum != nullptr ? lilv_node_as_float (minimum) : 0.0f;
            control.maximum = maximum != nullptr ? lilv_node_as_float (maximum) : 1.0f;
            lilv_node_free (defaultValue);
            lilv_node_free (minimum);
            lilv_node_free (maximum);
            // The first argument is the collection's type, from which the macro forms the names of
            // the lilv_scale_points_ functions it calls.
            LILV_FOREACH (scale_points, i, points)
            {
                const LilvScalePoint* point = lilv_scale_points_get (points, i);
                control.points.push_back ({ lilv_node_as_string (lilv_scale_point_get_label (point)),
                                            lilv_node_as_float (lilv_scale_point_get_value (point)) });
            }
            lilv_scale_points_free (points);
            result.push_back (control);
        }
        return result;
    }

    // The result points into the caller's vector and holds only while that vector is unchanged;
    // null means no control has that name.
    static const SteppedControl* find (const std::vector<SteppedControl>& controls, const std::string& name)
    {
        for (const auto& c : controls)
            if (c.name == name)
                return &c;
        return nullptr;
    }

    static inline LilvWorld* world = nullptr;
    static inline const LilvPlugin* plugin = nullptr;
    static inline bool verified = false;
};

TEST_F (Lv2Description, PluginComesFromTheBuiltBundle)
{
    // lilv allocates the path, so it is copied and released with lilv_free. A bundle's URI names a
    // directory and ends in a slash, which is why one is added to the expected path.
    char* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_bundle_uri (plugin)), nullptr);
    const std::string bundle = path;
    lilv_free (path);
    EXPECT_EQ (bundle, std::string (EMBERFORGE_LV2_BUNDLE) + "/");
}

TEST_F (Lv2Description, HostsFileItAsADistortionPlugin)
{
    const LilvPluginClass* pluginClass = lilv_plugin_get_class (plugin);
    ASSERT_NE (pluginClass, nullptr);
    EXPECT_EQ (std::string (lilv_node_as_uri (lilv_plugin_class_get_uri (pluginClass))), lv2Ns + "DistortionPlugin");
    // The label hosts show comes from the LV2 core bundles' own data ("Distortion Plugin" today).
    const std::string label = lilv_node_as_string (lilv_plugin_class_get_label (pluginClass));
    EXPECT_TRUE (startsWith (label, "Distortion")) << label;

    // Still a plain lv2:Plugin for hosts that only look for that.
    LilvNodes* types = lilv_plugin_get_value (plugin, uriNode (rdfNs + "type").get());
    // The class lilv reports is a single one, so the raw rdf:type values are read to see that both
    // types are declared.
    EXPECT_TRUE (lilv_nodes_contains (types, uriNode (lv2Ns + "Plugin").get()));
    EXPECT_TRUE (lilv_nodes_contains (types, uriNode (lv2Ns + "DistortionPlugin").get()));
    lilv_nodes_free (types);
}

TEST_F (Lv2Description, MaintainerHasAnEmailAndHomepageOnTheVendorDomain)
{
    const Node name (lilv_plugin_get_author_name (plugin));
    const Node email (lilv_plugin_get_author_email (plugin));
    const Node homepage (lilv_plugin_get_author_homepage (plugin));
    ASSERT_NE (name, nullptr);
    ASSERT_NE (email, nullptr);
    ASSERT_NE (homepage, nullptr);

    // Both are full URIs: the e-mail keeps its "mailto:" and hostOf below relies on that form to
    // find the "@".
    const std::string emailUri = lilv_node_as_string (email.get());
    const std::string homepageUri = lilv_node_as_string (homepage.get());
    EXPECT_STREQ (lilv_node_as_string (name.get()), "Corvenne Studio");
    EXPECT_EQ (emailUri, "mailto:" EMBERFORGE_VENDOR_EMAIL);
    EXPECT_EQ (homepageUri, EMBERFORGE_VENDOR_WEBSITE);
    EXPECT_TRUE (startsWith (emailUri, "mailto:")) << emailUri;
    EXPECT_TRUE (startsWith (homepageUri, "https://")) << homepageUri;

    // The plug-in's own URI sets the domain, so changing it means changing both addresses with it.
    const auto vendorDomain = hostOf (EMBERFORGE_LV2_URI);
    EXPECT_EQ (hostOf (emailUri), vendorDomain) << emailUri;
    EXPECT_EQ (hostOf (homepageUri), vendorDomain) << homepageUri;
}

TEST_F (Lv2Description, EveryScalePointLiesInItsRange)
{
    // Parameters and ports go into one list, so both kinds are checked and counted alike.
    auto controls = parameters();
    const auto ports = portsWithScalePoints();
    controls.insert (controls.end(), ports.begin(), ports.end());

    int withPoints = 0, points = 0;
    for (const auto& control : controls)
    {
        withPoints += control.points.empty() ? 0 : 1;
        for (const auto& point : control.points)
        {
            ++points;
            EXPECT_GE (point.value, control.minimum) << control.name << " \"" << point.label << "\"";
            EXPECT_LE (point.value, control.maximum) << control.name << " \"" << point.label << "\"";
        }
    }

    // Counts the table's parameters that aren't floating. The totals differ if a stepped parameter
    // lacks its points, if a floating one has some, or if a port offers points besides the
    // parameters.
    int stepped = 0;
    for (const auto& spec : paramTable())
        stepped += spec.kind == ParamKind::floating ? 0 : 1;
    EXPECT_EQ (withPoints, stepped);
    std::printf ("lilv: %d controls, %d with scale points, %d points, all within range\n",
                 int (controls.size()), withPoints, points);
}

// A host that builds a menu from the points sets the point's value; the plug-in must then show
// the choice the point is labelled with.
TEST_F (Lv2Description, EveryScalePointSelectsTheChoiceItNames)
{
    const auto controls = parameters();
    // With the lookup of each table entry below, this also catches a parameter the bundle declares
    // but the table lacks.
    EXPECT_EQ (controls.size(), size_t (numParams));

    for (const auto& spec : paramTable())
    {
        const auto* control = find (controls, spec.id);
        ASSERT_NE (control, nullptr) << spec.id << " missing";
        EXPECT_FLOAT_EQ (control->minimum, spec.start) << spec.id;
        EXPECT_FLOAT_EQ (control->maximum, spec.end) << spec.id;
        if (spec.kind == ParamKind::floating)
            continue;

        // A choice brings its own names; the other stepped kind is a switch, with "Off" at its
        // start value and "On" one above.
        const std::vector<std::string> names = spec.kind == ParamKind::choice
                                                   ? spec.choices
                                                   : std::vector<std::string> { "Off", "On" };
        // Equal sizes, together with a match for each name, leave no room for a point with an
        // unexpected label.
        ASSERT_EQ (control->points.size(), names.size()) << spec.id;
        for (size_t k = 0; k < names.size(); ++k)
        {
            const auto* point = [&]() -> const ScalePoint*
            {
                for (const auto& p : control->points)
                    if (p.label == names[k])
                        return &p;
                return nullptr;
            }();
            ASSERT_NE (point, nullptr) << spec.id << " has no point \"" << names[k] << "\"";
            // Choices lie one apart from the range's start: with a start of 0, the third name (k =
            // 2) must sit at 2. The next check turns that value back into text and must arrive at
            // the same name.
            EXPECT_EQ (point->value, spec.start + float (k)) << spec.id << " \"" << names[k] << "\"";
            EXPECT_EQ (valueToText (spec, point->value), names[k]) << spec.id << " at " << point->value;
        }
    }

    for (const auto* id : { "engine", "oversample" })
    {
        const auto* control = find (controls, id);
        ASSERT_NE (control, nullptr);
        std::printf ("lilv: %s %g..%g:", id, double (control->minimum), double (control->maximum));
        for (const auto& p : control->points)
            std::printf (" %s=%g", p.label.c_str(), double (p.value));
        std::printf ("\n");
    }
}
} // namespace

// The editor may be resized by the user, so the host offers its UI the resize feature and lets
// the window be dragged (no ui:noUserResize among the features the UI asks for).
TEST_F (Lv2Description, TheUiCanBeResized)
{
    LilvUIs* uis = lilv_plugin_get_uis (plugin);
    ASSERT_NE (uis, nullptr);
    ASSERT_EQ (lilv_uis_size (uis), 1u);
    const LilvUI* ui = lilv_uis_get (uis, lilv_uis_begin (uis));
    const LilvNode* uiUri = lilv_ui_get_uri (ui);
    // A UI's details may be in a data file of their own that load_all hasn't read. If they weren't
    // loaded, the queries below would find nothing and the two noUserResize checks would pass
    // without proving anything.
    lilv_world_load_resource (world, uiUri);
    const std::string uiNs = "http://lv2plug.in/ns/extensions/ui#";
    LilvNodes* optional = lilv_world_find_nodes (world, uiUri, uriNode (lv2Ns + "optionalFeature").get(), nullptr);
    LilvNodes* required = lilv_world_find_nodes (world, uiUri, uriNode (lv2Ns + "requiredFeature").get(), nullptr);
    EXPECT_TRUE (lilv_nodes_contains (optional, uriNode (uiNs + "resize").get()));
    EXPECT_FALSE (lilv_nodes_contains (optional, uriNode (uiNs + "noUserResize").get()));
    EXPECT_FALSE (lilv_nodes_contains (required, uriNode (uiNs + "noUserResize").get()));
    lilv_nodes_free (optional);
    lilv_nodes_free (required);
    // Freed last, because ui and uiUri are borrowed from this collection.
    lilv_uis_free (uis);
}
