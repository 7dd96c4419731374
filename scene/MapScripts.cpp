// The map reader's script data and connections: each entity's first script with its property
// values (later ones read past), then the outputs that link entities' components.
#include "scene/Map.h"

#include "app/Component.h"
#include "app/ComponentBase.h"
#include "app/Connection.h"
#include "core/Debug.h"
#include "core/FileSystem.h"
#include "core/Stream.h"
#include "core/String.h"
#include "core/System.h"
#include "scene/Entity.h"

namespace Morvantis
{
    // The same reads run whether or not create is set, so the stream moves through the section
    // either way; with create false no script is attached and no property is set.
    void Map::ReadScripts(Entity* entity, bool create)
    {
        int scripts = stream->ReadInt();
        // Eight bytes is the smallest script: a path reference and a property count, four bytes
        // each. The source id of newer versions comes on top and is not counted.
        if (!Fits(scripts, 8, "scripts")) return;
        for (int k = 0; k < scripts && !damaged; ++k)
        {
            if (version >= Since::SourceIds) stream->ReadLong();
            std::string scriptpath = ReadStringReference(create);
            // A bad path reference already marked the map damaged; stopping here avoids a second
            // message about the file extension.
            if (damaged) return;
            if (create && String::Lower(FileSystem::ExtractExt(scriptpath)) != "lua")
            {
                damaged = true;
                System::Print("Error: Map file \"" + path + "\" is damaged: script \"" + scriptpath +
                              "\" is no Lua file.");
                return;
            }
            // Only the first script counts; the others are read past with their properties.
            Component* component = nullptr;
            if (create && k == 0)
            {
                // An entity that already has a component keeps it, and the values read below go to
                // that one. If there is still no component afterwards, the properties are read and
                // dropped.
                if (!entity->component) entity->SetScript(scriptpath, false);
                component = entity->component;
            }
            int properties = stream->ReadInt();
            if (!Fits(properties, 12, "script properties")) return;
            for (int p = 0; p < properties; ++p)
            {
                std::string name = String::Trim(ReadStringReference(create));
                int kind = stream->ReadInt();
                std::string text;
                int number = 0;
                // Kind 0 is a string reference; other kinds carry an int. The int is also kept as
                // text, so SetProperty can parse it by the declared type: 5 becomes "5", then 5.0
                // for a float property.
                if (kind == 0)
                    text = ReadStringReference(create);
                else
                {
                    number = stream->ReadInt();
                    text = std::to_string(number);
                }
                if (component) SetProperty(component, name, kind, number, text);
            }
        }
    }

    // The type the script declares picks the conversion, not the kind in the file; a name the
    // script does not declare is ignored.
    void Map::SetProperty(Component* component, const std::string& name, int kind, int number, const std::string& text)
    {
        auto declared = component->base->propertytypes.find(name);
        if (declared == component->base->propertytypes.end()) return;
        const std::string& type = declared->second;
        if (type == "entity")
        {
            // An entity value must come as an int, and 0 means no entity: the property then keeps
            // what it had.
            if (kind != 1 || number == 0) return;
            if (Entity* found = Indexed(number)) component->SetValue(name, found, false);
        }
        else if (type == "float")
            component->SetValue(name, float(std::strtod(text.c_str(), nullptr)));
        else if (type == "int" || type == "choice")
            component->SetValue(name, int(std::strtol(text.c_str(), nullptr, 10)));
        else if (type == "bool")
            component->SetValue(name, std::strtol(text.c_str(), nullptr, 10) != 0);
        else if (type == "vec2")
            component->SetValue(name, Vec2(text));
        else if (type == "vec3")
            component->SetValue(name, Vec3(text));
        else if (type == "vec4")
            component->SetValue(name, Vec4(text));
        else if (type == "color")
        {
            // Colour channels are stored from 0 to 255 and handed to the script from 0 to 1, so 51
            // becomes 0.2.
            Vec4 c(text);
            component->SetValue(name, Vec4(c.x / 255, c.y / 255, c.z / 255, c.w / 255));
        }
        else if (type == "string" || type == "choiceedit")
            component->SetValue(name, text);
        else if (type == "path")
        {
            std::string cased = FileSystem::CasedPath(text);
            component->SetValue(name, cased.empty() ? text : cased);
        }
    }

    // A link needs components on both ends, so the scripts of both entities must be set before
    // this runs with create true.
    void Map::ReadConnections(Entity* entity, bool create)
    {
        // Entity references are looked up only when connecting.
        auto entityreference = [this, create]() { return create ? ReadEntityReference() : (stream->ReadInt(), nullptr); };
        for (int i = 0; i < 3; ++i) stream->ReadInt();
        int connections = stream->ReadInt();
        // A connection is at least six four-byte fields: four string references, the target and
        // the argument count, 24 bytes. An argument has three, hence 12 below.
        if (!Fits(connections, 24, "connections")) return;
        for (int c = 0; c < connections && !damaged; ++c)
        {
            ReadStringReference(create);
            std::string output = ReadStringReference(create);
            Entity* target = entityreference();
            ReadStringReference(create);
            std::string function = ReadStringReference(create);
            int arguments = stream->ReadInt();
            if (!Fits(arguments, 12, "connection arguments")) return;
            Connection* link = nullptr;
            if (target && target->component && entity->component)
                link = entity->component->Connect(output, target->component, function);
            // Arguments are read even without a link, or the next connection would start in the
            // middle of them. One that is skipped leaves the positions of the others unchanged.
            for (int a = 0; a < arguments; ++a)
            {
                Entity* source = entityreference();
                ReadStringReference(create);
                std::string argumentfunction = ReadStringReference(create);
                if (source && source->component && link) link->SetArgument(source->component, argumentfunction, a);
            }
        }
    }
}
