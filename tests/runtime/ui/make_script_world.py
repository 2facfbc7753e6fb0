#!/usr/bin/env python3
"""make_script_world.py <out.txt>: a guest-memory world of the engine's
script objects for the script-call tracer's tests, and what the tracer must
log for it.

The world: a name pool whose block table lies in the range the tracer
searches (with decoy words before it), classes with property lists (a super
class too), objects, script frames and bytecode. The file has one record a
line:
  map <base> <size>              a guest region to map (read and write)
  bytes <address> <hex>          guest bytes
  scenario <name>                starts a scenario (a child process each)
  env <NAME> <value>             an environment variable of the scenario
  unmap <base>                   a region the scenario removes first
  call <handler> <object> <frame>  a script call the scenario makes
  expect <line>                  a log line, in order ("[rt] hle:" lines aside)
Addresses are hexadecimal. The expected lines are written from this model,
not from the tracer's code."""
import struct
import sys

POOL_TABLE_PAGE = 0xE100000
POOL_TABLE = POOL_TABLE_PAGE + 0x40
POOL = 0x31000000
POOL_SIZE = 0x20000
OBJECTS = 0x32000000
OBJECTS_SIZE = 0x100000
HANDLERS = {"name1": 0x8D921F8, "object1": 0x8D92250, "name2": 0x8D92260, "object2": 0x8D922E8}


class World:
    def __init__(self):
        self.chunks = []
        self.next_object = OBJECTS
        self.block_fill = {0: 0, 1: 0}
        self.texts = {}

    def put(self, address, data):
        self.chunks.append((address, bytes(data)))

    def alloc(self, size):
        address = self.next_object
        self.next_object += (size + 15) // 16 * 16
        return address

    # Names: entries in block 0 (or 1); the index is the block and half the
    # entry's offset in it.
    def name(self, text, block=0, wide=False):
        offset = self.block_fill[block]
        if wide:
            data = struct.pack("<H", len(text) << 6 | 1) + text.encode("utf-16-le")
        else:
            data = struct.pack("<H", len(text) << 6) + text.encode("ascii")
        self.put(POOL + block * 0x10000 + offset, data)
        self.block_fill[block] = offset + (len(data) + 1) // 2 * 2
        index = block << 16 | offset // 2
        self.texts[index] = "".join(c if ord(c) < 128 else "?" for c in text)
        return index

    def ref(self, index, number=0):
        return struct.pack("<II", index, number)

    def text(self, index, number=0):
        return self.texts[index] + ("_%d" % (number - 1) if number else "")

    def type_object(self, type_name):
        address = self.alloc(8)
        self.put(address, self.ref(self.name(type_name)))
        return address

    def klass(self, name_index, super_class=0):
        address = self.alloc(96)
        self.put(address + 24, self.ref(name_index))
        self.put(address + 64, struct.pack("<Q", super_class))
        return address

    def properties(self, klass, props):
        """props: (name, type, offset, size, mask, element) -> their addresses, linked in order."""
        addresses = [self.alloc(128) for _ in props]
        for i, (name, type_name, offset, size, mask, element) in enumerate(props):
            p = addresses[i]
            self.put(p + 8, struct.pack("<Q", self.type_object(type_name)))
            self.put(p + 32, struct.pack("<Q", addresses[i + 1] if i + 1 < len(props) else 0))
            self.put(p + 40, self.ref(self.name(name)))
            self.put(p + 56, struct.pack("<I", size))
            self.put(p + 76, struct.pack("<I", offset))
            # +120 (an array's element) and +123 (a bool's mask) share bytes.
            if type_name == "ArrayProperty":
                self.put(p + 120, struct.pack("<Q", element))
            if type_name == "BoolProperty":
                self.put(p + 123, bytes([mask]))
        self.put(klass + 80, struct.pack("<Q", addresses[0] if addresses else 0))

    def element_property(self, type_name, size, mask=0):
        p = self.alloc(128)
        self.put(p + 8, struct.pack("<Q", self.type_object(type_name)))
        self.put(p + 56, struct.pack("<I", size))
        self.put(p + 123, bytes([mask]))
        return p

    def obj(self, klass, name_ref, size=0x200, outer=0):
        address = self.alloc(size)
        self.put(address + 16, struct.pack("<Q", klass))
        self.put(address + 24, name_ref)
        self.put(address + 32, struct.pack("<Q", outer))
        return address


def build():
    w = World()
    assert w.name("None") == 0
    assert w.name("ByteProperty") == 3
    # Decoys the search must pass: an odd word, a small word, and a block
    # whose second entry is not "ByteProperty".
    decoy = POOL + 0x8000
    w.put(decoy, struct.pack("<H", 4 << 6) + b"None" + struct.pack("<H", 12 << 6) + b"BytePropertx")
    w.put(POOL_TABLE_PAGE, struct.pack("<QQQ", POOL + 1, 0x1000, decoy))
    w.put(POOL_TABLE, struct.pack("<QQ", POOL, POOL + 0x10000))

    pawn = w.klass(w.name("Pawn"))
    player_class = w.klass(w.name("PlayerController_C"), pawn)
    enemy_class = w.klass(w.name("Enemy_C"))
    component_class = w.klass(w.name("SceneComponent"))
    int_element = w.element_property("IntProperty", 4)
    w.properties(pawn, [("Owner", "ObjectProperty", 0x40, 8, 0, 0)])
    w.properties(player_class, [
        ("Health", "IntProperty", 0x100, 4, 0, 0),
        ("Speed", "FloatProperty", 0x104, 4, 0, 0),
        ("Alive", "BoolProperty", 0x108, 1, 0x04, 0),
        ("Kind", "ByteProperty", 0x109, 1, 0, 0),
        ("Target", "ObjectProperty", 0x110, 8, 0, 0),
        ("Tags", "ArrayProperty", 0x118, 16, 0, int_element),
        ("Empty", "ArrayProperty", 0x128, 16, 0, int_element),
        ("Spot", "StructProperty", 0x140, 12, 0, 0),
        ("Label", "NameProperty", 0x150, 8, 0, 0),
        ("Soft", "WeakObjectProperty", 0x158, 8, 0, 0),
        ("Blob", "StrProperty", 0x160, 16, 0, 0),
    ])
    w.properties(enemy_class, [
        ("Name", "NameProperty", 24, 8, 0, 0),
        ("Pos", "ObjectProperty", 0x100, 8, 0, 0),
        ("Next", "ObjectProperty", 0x108, 8, 0, 0),
        ("Health", "IntProperty", 0x110, 4, 0, 0),
    ])
    w.properties(component_class, [])

    boss = w.name("Boss")
    owner = w.obj(pawn, w.ref(w.name("Owner\u00e9", block=1, wide=True)))
    component = w.obj(component_class, w.ref(w.name("Root")), size=0x200)
    w.put(component + 0x1A0, struct.pack("<fff", 1.5, -2.0, 1e10))
    enemy = w.obj(enemy_class, w.ref(boss, 4))
    w.put(enemy + 0x100, struct.pack("<Q", component))
    w.put(enemy + 0x108, struct.pack("<Q", enemy))
    w.put(enemy + 0x110, struct.pack("<i", -12))
    player_name = w.name("BP_Player")
    player = w.obj(player_class, w.ref(player_name, 1))
    tags = w.alloc(40)
    w.put(tags, struct.pack("<10i", *range(1, 11)))
    w.put(player + 0x40, struct.pack("<Q", owner))
    w.put(player + 0x100, struct.pack("<ifBB", 100, 2.5, 0x05, 7))
    w.put(player + 0x110, struct.pack("<Q", enemy))
    w.put(player + 0x118, struct.pack("<QI", tags, 10))
    w.put(player + 0x128, struct.pack("<QI", tags, 0))
    w.put(player + 0x140, struct.pack("<fff", 0.25, 3.0, -1.0))
    w.put(player + 0x150, w.ref(boss, 2))
    lonely = w.obj(player_class, w.ref(w.name("BP_Lonely")))  # its target is empty

    # Script functions, whose outer is the class, and their bytecode.
    attack = w.obj(0, w.ref(w.name("Attack")), outer=player_class)
    idle = w.obj(0, w.ref(w.name("Idle")), outer=player_class)
    jump = w.name("Jump")

    def frame(code):
        f = w.alloc(64)
        c = w.alloc(len(code) + 16)
        w.put(c, code)
        w.put(f + 32, struct.pack("<Q", c))
        return f

    attack_frame = frame(struct.pack("<Q", attack) + b"\x1d" + struct.pack("<i", 7))
    idle_frame = frame(struct.pack("<Q", idle) + b"\x0b")
    # The callee's name: index at +0, number at +8 (the word at +4 is not
    # part of it).
    jump_frame = frame(struct.pack("<III", jump, 0x55, 0) + b"\x1d" + struct.pack("<i", -1))
    # A callee whose name number is 3 and an argument that is not a constant.
    jump_frame_3 = frame(struct.pack("<III", jump, 0x66, 3) + b"\x0c")

    # Each call: handler, object, frame, the label from a name function
    # (text of index and number), the argument text.
    player_class_name = w.name("PlayerController_C")
    w.put(player_class + 24, w.ref(player_class_name))
    attack_name, idle_name = w.name("Attack"), w.name("Idle")
    w.put(attack + 24, w.ref(attack_name))
    w.put(idle + 24, w.ref(idle_name))
    lonely_name = w.name("BP_Lonely")
    w.put(lonely + 24, w.ref(lonely_name))

    def method(name_index):
        return lambda nm: "%s: %s::%s" % (nm(player_class_name), nm(player_class_name), nm(name_index))

    calls = [
        (HANDLERS["object1"], player, attack_frame, method(attack_name), "(7)"),
        (HANDLERS["name1"], player, jump_frame, lambda nm: "%s: %s" % (nm(player_class_name), nm(jump)), "(-1)"),
        (HANDLERS["name2"], player, jump_frame_3, lambda nm: "%s: %s" % (nm(player_class_name), nm(jump, 3)), ""),
        (HANDLERS["object2"], player, idle_frame, method(idle_name), ""),
        (HANDLERS["object1"], lonely, attack_frame, method(attack_name), "(7)"),
    ]
    objects = {player: (player_name, 1), lonely: (lonely_name, 0)}
    watch_items = ["Health", "Missing", "Speed", "Alive", "Kind", "Target.Name", "Target.Pos.@1A0",
                   "Target.Next.Next.Next.Health", "Target.Next.Next.Next.Next.Health", "Target.Missing",
                   "Health.Name", "Tags", "Empty", "Spot", "Label", "Soft", "Blob", "Owner", "Target.Next"]
    full = {
        player: " Health=100 Speed=2.5 Alive=true Kind=7 Target.Name=Boss_3 Target.Pos.@1A0=(1.5, -2, 1e+10)"
                " Target.Next.Next.Next.Health=-12 Target.Next.Next.Next.Next.Health=? Target.Missing=?"
                " Tags=[1, 2, 3, 4, 5, 6, 7, 8, ...] Empty=[] Spot=(0.25, 3, -1) Label=Boss_1 Soft=weak"
                " Blob=<StrProperty 16 bytes> Owner=Owner? Target.Next=Boss_3",
        lonely: " Health=0 Speed=0 Alive=false Kind=0 Target.Name=none Target.Pos.@1A0=none"
                " Target.Next.Next.Next.Health=none Target.Next.Next.Next.Next.Health=none Target.Missing=none"
                " Tags=[] Empty=[] Spot=(0, 0, 0) Label=None Soft=weak Blob=<StrProperty 16 bytes> Owner=none"
                " Target.Next=none",
    }

    lines = ["map %x %x" % (POOL_TABLE_PAGE, 0x1000), "map %x %x" % (POOL, POOL_SIZE),
             "map %x %x" % (OBJECTS, OBJECTS_SIZE)]
    lines += ["bytes %x %s" % (address, data.hex()) for address, data in w.chunks]
    on = "bp trace: on (RT_BP_TRACE=%s): script function calls logged as `bp: f<frame> <object> <class>: <function>`"

    def scenario(name, trace, watch, filters, pool=True):
        lines.append("scenario " + name)
        lines.append("env RT_BP_TRACE " + trace)
        if watch is not None:
            lines.append("env RT_BP_WATCH " + watch)
        if not pool:
            lines.append("unmap %x" % POOL_TABLE_PAGE)
        expected = [on % trace]
        first = True
        def nm(index, number=0):
            return (w.texts[index] if pool else "#%d" % index) + ("_%d" % (number - 1) if number else "")

        for handler, obj, frame_address, label_of, argument in calls:
            lines.append("call %x %x %x" % (handler, obj, frame_address))
            if first:
                expected.append("bp trace: the name pool's blocks at 0x%x" % POOL_TABLE if pool
                                else "bp trace: name pool not found: names print as #<index>")
                first = False
            label = label_of(nm)
            if filters and not any(f in label.lower() for f in filters):
                continue
            watched = full[obj] if watch is not None else ""
            expected.append("bp: f0 %s %s%s%s" % (nm(*objects[obj]), label, argument, watched))
        lines.extend("expect [rt] " + line for line in expected)

    scenario("all_with_watches", "all", ",".join(watch_items) + ",", [])
    scenario("attack_and_jump", "Attack,JUMP", None, ["attack", "jump"])
    scenario("only_commas", ",,", None, [])
    scenario("idle_with_a_blank", " idle", None, [" idle"])
    scenario("no_name_pool", "all", None, [], pool=False)
    return lines


def main(out):
    with open(out, "w") as f:
        f.write("\n".join(build()) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
