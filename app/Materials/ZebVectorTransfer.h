#pragma once

// An empty record kept with the JSON forms of whiteboard vectors.
class ZebVectorTransfer
{
public:
    ZebVectorTransfer() = default;
};
