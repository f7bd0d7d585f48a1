/*
 * Builds a lilv world around the bundle, instantiates the plug-in in it and keeps the buffers its
 * ports are connected to. Once ready() is true, sendValue() writes a message into a pending
 * buffer, and the next pass of announcedUntil() feeds it to the plug-in, runs a block and reads
 * the notify port into a map. One URID table serves the plug-in, the message writer and the
 * reader, so a number means the same URI to all three. The calls that take the instance need
 * ready() to be true first.
 */
#pragma once

// A minimal lilv host of the test's own for the built LV2 bundle: the plug-in instantiated with
// the features it requires, its ports connected, blocks run as a host's engine runs them, and
// what it announces on its notify port collected.

#include "core/ParamTable.h"
#include "support/WaitUntil.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>
#include <lilv/lilv.h>
// The LV2 headers' iteration macros declare their variables in parentheses, which C++ warns about.
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct UridMap
{
    // Number n in ids belongs to uris[n - 1]; numbers start at 1 because LV2 keeps 0 for "no
    // URID".
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<UridMap*> (handle);
        // The candidate number is the next free one: with two URIs stored it is 3. If the URI is
        // already known, emplace keeps the old entry, and the table must not grow.
        const auto [it, added] = self.ids.emplace (uri, LV2_URID (self.uris.size() + 1));
        if (added)
            self.uris.emplace_back (uri);
        return it->second;
    }
    LV2_URID operator() (const char* uri) { return map (this, uri); }
};

class MinimalLv2Host
{
public:
    // Returns early with instance still null if the plug-in isn't found or can't be instantiated,
    // which is what ready() reports.
    MinimalLv2Host()
    {
        // lilv searches the directories in this list for bundles, hence the bundle's parent, and
        // the list must be set before load_all reads it.
        auto* path = lilv_new_string (world, (juce::File (EMBERFORGE_LV2_BUNDLE).getParentDirectory().getFullPathName()
                                              + ":" + EMBERFORGE_LV2_SPEC_DIR).toRawUTF8());
        lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
        lilv_node_free (path);
        lilv_world_load_all (world);
        auto* uri = lilv_new_uri (world, EMBERFORGE_LV2_URI);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        if (plugin == nullptr)
            return;

        // The entries point at the blockLength and sampleRate members, and optionsFeature already
        // points at this array, so it is filled in place. Minimum, maximum and nominal length are
        // all 512; the zeroed entry ends the list.
        options = { { { LV2_OPTIONS_INSTANCE, 0, urids (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids (LV2_ATOM__Int), &blockLength },
                      { LV2_OPTIONS_INSTANCE, 0, urids (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), urids (LV2_ATOM__Int), &blockLength },
                      { LV2_OPTIONS_INSTANCE, 0, urids (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), urids (LV2_ATOM__Int), &blockLength },
                      { LV2_OPTIONS_INSTANCE, 0, urids (LV2_PARAMETERS__sampleRate), sizeof (float), urids (LV2_ATOM__Float), &sampleRate },
                      { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } } };
        const std::array<const LV2_Feature*, 4> features { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
        instance = lilv_plugin_instantiate (plugin, double (sampleRate), features.data());
        if (instance == nullptr)
            return;
        // Sized before connecting, since a port keeps the raw pointer and a later reallocation
        // would leave it dangling.
        for (auto& buffer : audio)
            buffer.assign (size_t (blockLength), 0.0f);
        connect ("audio_in_1", audio[0].data());
        connect ("audio_in_2", audio[1].data());
        connect ("audio_out_1", audio[2].data());
        connect ("audio_out_2", audio[3].data());
        connect ("in", &input);
        connect ("out", notify.data());
        connect ("latency", &latency);
        connect ("freeWheeling", &freeWheeling);
        connect ("enabled", &enabled);
        lilv_instance_activate (instance);
    }

    ~MinimalLv2Host()
    {
        // The instance goes before the world its plug-in description belongs to. A non-null
        // instance was also activated, as the constructor has no return between the two steps.
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        lilv_world_free (world);
    }

    bool ready() const { return instance != nullptr; }

    // What a UI host hands the plug-in's UI.
    const LilvPlugin* lilvPlugin() const { return plugin; }
    LV2_Handle handle() const { return lilv_instance_get_handle (instance); }
    LV2_URID_Map* uridMap() { return &map; }

    // The next block's input carries a host's patch:Set of one parameter, in its own units.
    void sendValue (const std::string& id, float value)
    {
        // Writes a sequence with one event at frame 0. A second call before the next block
        // overwrites the first, as there is one pending buffer.
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &map);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (pending.data()), pending.size() * sizeof (pending[0]));
        LV2_Atom_Forge_Frame sequence, object;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, urids (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, urids (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, urids ((std::string (EMBERFORGE_LV2_URI) + ":" + id).c_str()));
        lv2_atom_forge_key (&forge, urids (LV2_PATCH__value));
        lv2_atom_forge_float (&forge, value);
        // Frames close innermost first, the object before the sequence around it.
        lv2_atom_forge_pop (&forge, &object);
        lv2_atom_forge_pop (&forge, &sequence);
        hasPending = true;
    }

    // The caller owns the result and frees it with lilv_state_free. No port reader is passed, so
    // port values are left out and the plug-in's own state is what is saved.
    LilvState* saveState() { return lilv_state_new_from_instance (plugin, instance, &map, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr); }
    void restore (const LilvState* state) { lilv_state_restore (state, instance, nullptr, nullptr, 0, nullptr); }

    // Runs blocks, as a host's engine does, and collects every value announced, by ID, until
    // what was collected is complete (the plug-in announces from a timer, in its own time).
    using Announced = std::map<std::string, float>;
    template <typename Complete>
    Announced announcedUntil (Complete complete)
    {
        // Starts empty on each call and is returned even if polling ended before it was complete,
        // so callers check what they got.
        Announced announced;
        const auto prefix = std::string (EMBERFORGE_LV2_URI) + ":";
        pollUntil ([&] { return complete (announced); }, [&] {
            // An empty sequence still counts its body header in its size.
            input.atom = { sizeof (LV2_Atom_Sequence_Body), urids (LV2_ATOM__Sequence) };
            connect ("in", hasPending ? static_cast<void*> (pending.data()) : &input);
            hasPending = false;
            auto* out = reinterpret_cast<LV2_Atom_Sequence*> (notify.data());
            // Before a run the atom's size tells the plug-in how much room it has: 8192 * 8 - 8 =
            // 65528 bytes. The plug-in overwrites this header, so it is set again for each block.
            out->atom = { uint32_t (notify.size() * sizeof (notify[0]) - sizeof (LV2_Atom)), urids (LV2_ATOM__Chunk) };
            lilv_instance_run (instance, uint32_t (blockLength));
            LV2_ATOM_SEQUENCE_FOREACH (out, event)
            {
                const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
                if (object->atom.type != urids (LV2_ATOM__Object) || object->body.otype != urids (LV2_PATCH__Set))
                    continue;
                const LV2_Atom* property = nullptr;
                const LV2_Atom* value = nullptr;
                lv2_atom_object_get (object, urids (LV2_PATCH__property), &property, urids (LV2_PATCH__value), &value, 0);
                if (property == nullptr || value == nullptr || property->type != urids (LV2_ATOM__URID)
                    || value->type != urids (LV2_ATOM__Float))
                    continue;
                // Undoes the numbering of UridMap: URID 1 is uris[0]. The prefix is then cut off,
                // leaving an ID such as "mix"; a later value for the same ID replaces the earlier
                // one.
                const auto& uri = urids.uris[reinterpret_cast<const LV2_Atom_URID*> (property)->body - 1];
                if (uri.rfind (prefix, 0) == 0)
                    announced[uri.substr (prefix.size())] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        });
        return announced;
    }

    Announced announcedInFull()
    {
        // The map holds an ID once, so repeated announcements don't bring the count nearer to
        // numParams.
        return announcedUntil ([] (const Announced& announced) { return announced.size() >= size_t (numParams); });
    }

private:
    // A void function, as ASSERT_NE needs; an unknown symbol fails the test and leaves that port
    // unconnected.
    void connect (const char* symbol, void* data)
    {
        auto* name = lilv_new_string (world, symbol);
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, name);
        lilv_node_free (name);
        ASSERT_NE (port, nullptr) << symbol;
        lilv_instance_connect_port (instance, lilv_port_get_index (plugin, port), data);
    }

    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    UridMap urids;
    // This and the features below hold addresses of other members, so a host has to stay where it
    // was constructed.
    LV2_URID_Map map { &urids, UridMap::map };
    int32_t blockLength = 512;
    float sampleRate = 48000.0f;
    std::array<LV2_Options_Option, 5> options {};
    LV2_Feature mapFeature { LV2_URID__map, &map };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    std::array<std::vector<float>, 4> audio;
    LV2_Atom_Sequence input {};
    // 64-bit elements give the atoms the 8-byte alignment they need.
    std::vector<uint64_t> notify = std::vector<uint64_t> (8192), pending = std::vector<uint64_t> (64);
    bool hasPending = false;
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
};
