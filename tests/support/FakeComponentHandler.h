#pragma once

// A VST3 host's component handler as the plug-in sees it: records the edits asked of it, in order,
// and can refuse them, or offer no handler interface at all.

#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <cstring>
#include <string>
#include <vector>

struct FakeComponentHandler : Steinberg::Vst::IComponentHandler
{
    struct Edit
    {
        std::string what; // "begin", "perform" or "end"
        Steinberg::Vst::ParamID id;
        double value; // only 0 and 1 are asked for: compared exactly
        bool operator== (const Edit& other) const
        {
            return what == other.what && id == other.id && std::memcmp (&value, &other.value, sizeof value) == 0;
        }
    };

    std::vector<Edit> edits;
    bool refusesEdits = false;
    bool offersTheInterface = true;
    int references = 0; // held by the plug-in beyond what it was given

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID asked, void** obj) override
    {
        const bool handler = std::memcmp (asked, Steinberg::Vst::IComponentHandler_iid, sizeof (Steinberg::TUID)) == 0;
        const bool unknown = std::memcmp (asked, Steinberg::FUnknown_iid, sizeof (Steinberg::TUID)) == 0;
        if ((handler && offersTheInterface) || unknown)
        {
            addRef();
            *obj = static_cast<Steinberg::Vst::IComponentHandler*> (this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return Steinberg::uint32 (++references); }
    Steinberg::uint32 PLUGIN_API release() override { return Steinberg::uint32 (--references); }

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID id) override { return record ("begin", id, 0.0); }
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override
    {
        return record ("perform", id, value);
    }
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID id) override { return record ("end", id, 0.0); }
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32) override { return Steinberg::kResultOk; }

private:
    Steinberg::tresult record (const char* what, Steinberg::Vst::ParamID id, double value)
    {
        edits.push_back ({ what, id, value });
        return refusesEdits ? Steinberg::kResultFalse : Steinberg::kResultOk;
    }
};
