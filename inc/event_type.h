#pragma once

// Values of the int member "eventType" that every data item carries.
enum eEventType : int {
    CT_HEADER = 1001,    // stream header: describes the stream, carries the configuration
    CT_DATA = 1002,      // one data item
    CT_END = 1003,       // end of the stream
    CT_NOFORMAT = 1004,  // stream header whose "dataFormat" was missing or unknown
};
